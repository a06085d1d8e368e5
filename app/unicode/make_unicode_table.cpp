// Prints the range table that unicode_props_table.cpp reads, from this machine's
// ICU through unicode_props_icu.cpp: every run of code points with the same numeric type, letter
// and printable flags, the runs with none of them left out. Usage: make_unicode_table [OUTPUT_FILE]
// (else stdout).
#include "app/unicode/unicode_props.h"

#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstdio>

namespace {

// The same classes as the Linux build's (unicode_props_icu.cpp, linked in), packed
// as the table's flags: numeric type in bits 0-1, letter 4, printable 8.
unsigned valueOf(UChar32 c)
{
    const auto cp = static_cast<char32_t>(c);
    unsigned value = static_cast<unsigned>(nt::unicode::numericType(cp));
    if (nt::unicode::isLetter(cp))
        value |= 4;
    if (nt::unicode::isPrintable(cp))
        value |= 8;
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    std::FILE *out = argc > 1 ? std::fopen(argv[1], "w") : stdout;
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    UVersionInfo version;
    u_getUnicodeVersion(version);
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, text);
    std::fprintf(out, "// Made by make_unicode_table from ICU %s (Unicode %s). Do not edit.\n",
                 U_ICU_VERSION, text);
    std::fprintf(out, "constexpr Range kRanges[] = {\n");
    UChar32 start = 0;
    unsigned current = valueOf(0);
    for (UChar32 c = 1; c <= 0x110000; ++c) {
        const unsigned v = c <= 0x10FFFF ? valueOf(c) : 0xFF;
        if (v == current)
            continue;
        if (current != 0)
            std::fprintf(out, "    {0x%X, 0x%X, %u},\n", static_cast<unsigned>(start),
                         static_cast<unsigned>(c - 1), current);
        start = c;
        current = v;
    }
    std::fprintf(out, "};\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
