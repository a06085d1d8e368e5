#pragma once

#include "run/subscriber.h"

#include <QString>

namespace nt {

// Outcome of the START press check, in the order the checks run.
enum class DetailsVerdict { Pass, EmailMissing, IdInvalid, PhoneInvalid, NameInvalid, EmailForm };

// Checks the four welcome-screen texts as typed. The first failing check decides;
// the ones after it are not evaluated. Nothing is trimmed or normalised.
DetailsVerdict checkDetails(const Subscriber &s);

// The text shown in the status box for a refusal; empty for Pass.
QString refusalMessage(DetailsVerdict v);

// Character classes on code points. Anything that is not a valid code point
// (an unpaired surrogate included) belongs to neither.
bool isDigitChar(char32_t c);      // numeric type Decimal or Digit
bool isLetterOrNumber(char32_t c); // Lu, Ll, Lt, Lm, Lo, or any numeric type

// The parts of the e-mail form check, exposed for tests: a letter or number, "@",
// ".", "-", "_" or "+" is an allowed e-mail character.
bool emailCharacterOk(char32_t c);
bool emailCharactersOk(const QString &email);
bool emailShapeOk(const QString &email);

} // namespace nt
