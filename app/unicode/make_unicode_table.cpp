// Prints the range table that unicode_props_table.cpp reads, from this machine's
// ICU: every run of code points with the same numeric type, letter and printable
// flags, the runs with none of them left out. Usage: make_unicode_table [OUTPUT_FILE] (else
// stdout).
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstdio>

namespace {

unsigned valueOf(UChar32 c)
{
    unsigned value = 0;
    switch (u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE)) {
    case U_NT_DECIMAL:
        value = 1;
        break;
    case U_NT_DIGIT:
        value = 2;
        break;
    case U_NT_NUMERIC:
        value = 3;
        break;
    default:
        break;
    }
    switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
        value |= 4 | 8;
        break;
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
        break;
    default:
        value |= 8;
        break;
    }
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
