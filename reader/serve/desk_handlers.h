#pragma once

#include "reader/serve/desk.h"

namespace nt::reader {
class Store;
}

namespace nt::reader::serve {

// The desk's own handlers: the login, the logout and the static files.
DeskReply loginPage(Store &store, const DeskRequest &request);
// form user, password: a session and 303 to /, or the login page again saying why.
DeskReply loginPost(Store &store, const DeskRequest &request);
DeskReply logoutPost(Store &store, const DeskRequest &request);
DeskReply assetFile(Store &store, const DeskRequest &request);

// The session cookie's name; a handler sets it with a "Set-Cookie" header of
// "nt_session=VALUE" (empty: ended) and the dispatch gives it its attributes.
inline constexpr char kSessionCookie[] = "nt_session";

} // namespace nt::reader::serve
