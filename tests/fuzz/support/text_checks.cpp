/*
 * Checks writers' output against readers built from the standards. SequenceAt measures one UTF-8
 * sequence by RFC 3629's table, and IsUtf8 and ReplaceBadUtf8 both walk text with it. ParseJson
 * hands the text to Boost.JSON, while ParseCsv and PercentDecode scan by hand and fail at the
 * first break in their grammar.
 */
#include "tests/fuzz/support/text_checks.h"
#include <boost/json/parse.hpp>
// Boost.JSON compiled into this library (Debian ships it header-only too)
#include <boost/json/src.hpp>

// Length of the well-formed sequence at text[0], 0 when there is none (RFC 3629's table)
static size_t SequenceAt(std::string_view text)
{
    // Callers pass only non-empty text, so s[0] exists.
    const unsigned char *s = (const unsigned char *)text.data();
    size_t n = text.size();
    if (s[0] < 0x80) return 1;
    // in fails past the end, so a sequence cut short by the text's end measures 0.
    auto in = [&](size_t i, unsigned char low, unsigned char high) { return (i < n) && (s[i] >= low) && (s[i] <= high); };
    if ((s[0] >= 0xc2) && (s[0] <= 0xdf)) return in(1, 0x80, 0xbf)? 2 : 0;
    // e0 needs a second byte from a0 up, refusing overlong forms: e0 80 80 measures 0.
    if (s[0] == 0xe0) return (in(1, 0xa0, 0xbf) && in(2, 0x80, 0xbf))? 3 : 0;
    if (((s[0] >= 0xe1) && (s[0] <= 0xec)) || (s[0] == 0xee) || (s[0] == 0xef)) return (in(1, 0x80, 0xbf) && in(2, 0x80, 0xbf))? 3 : 0;
    // ed stops the second byte at 9f, refusing surrogates.
    if (s[0] == 0xed) return (in(1, 0x80, 0x9f) && in(2, 0x80, 0xbf))? 3 : 0;
    if (s[0] == 0xf0) return (in(1, 0x90, 0xbf) && in(2, 0x80, 0xbf) && in(3, 0x80, 0xbf))? 4 : 0;
    if ((s[0] >= 0xf1) && (s[0] <= 0xf3)) return (in(1, 0x80, 0xbf) && in(2, 0x80, 0xbf) && in(3, 0x80, 0xbf))? 4 : 0;
    // f4 stops the second byte at 8f, capping code points at U+10FFFF.
    if (s[0] == 0xf4) return (in(1, 0x80, 0x8f) && in(2, 0x80, 0xbf) && in(3, 0x80, 0xbf))? 4 : 0;
    // Continuation bytes 80-bf, overlong leads c0 and c1, and f5-ff all land here.
    return 0;
}

bool IsUtf8(std::string_view text)
{
    while (!text.empty()) {
        size_t length = SequenceAt(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string ReplaceBadUtf8(std::string_view text)
{
    std::string out;
    while (!text.empty()) {
        size_t length = SequenceAt(text);
        if (length == 0) {
            // Each bad byte becomes one U+FFFD and only that byte is skipped: e2 82 at the end of
            // the text becomes two replacement characters.
            out += "\xef\xbf\xbd";
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}

bool ParseJson(std::string_view text, boost::json::value &value)
{
    boost::json::error_code error;
    value = boost::json::parse(text, error);
    return !error;
}

// RFC 4180: field = escaped / non-escaped; escaped = DQUOTE *(TEXTDATA / COMMA / CR / LF / 2DQUOTE) DQUOTE;
// a non-escaped field holds no comma, quote, CR or LF
bool ParseCsv(std::string_view text, std::vector<std::vector<std::string>> &records)
{
    records.clear();
    size_t at = 0;
    // Empty text gives no records, and a final line end adds none; a lone LF is one record of one
    // empty field.
    while (at < text.size()) {
        std::vector<std::string> record;
        for (;;) {
            std::string field;
            if ((at < text.size()) && (text[at] == '"')) {
                at++;
                for (;;) {
                    if (at >= text.size()) return false;
                    if (text[at] == '"') {
                        if ((at + 1 < text.size()) && (text[at + 1] == '"')) {
                            field += '"';
                            at += 2;
                            continue;
                        }
                        at++;
                        break;
                    }
                    field += text[at++];
                }
            } else {
                while ((at < text.size()) && (text[at] != ',') && (text[at] != '\r') && (text[at] != '\n')) {
                    if (text[at] == '"') return false;
                    field += text[at++];
                }
            }
            record.push_back(field);
            // After a field, a closing quote included, only a comma, a line end or the end may
            // follow: "a"b fails at the LF check below.
            if ((at < text.size()) && (text[at] == ',')) {
                at++;
                continue;
            }
            break;
        }
        if ((at < text.size()) && (text[at] == '\r')) {
            if ((at + 1 >= text.size()) || (text[at + 1] != '\n')) return false;
            at++;
        }
        if (at < text.size()) {
            if (text[at] != '\n') return false;
            at++;
        }
        records.push_back(record);
    }
    return true;
}

static int HexValue(char c)
{
    if ((c >= '0') && (c <= '9')) return c - '0';
    if ((c >= 'a') && (c <= 'f')) return c - 'a' + 10;
    if ((c >= 'A') && (c <= 'F')) return c - 'A' + 10;
    return -1;
}

bool PercentDecode(std::string_view text, std::string &decoded)
{
    decoded.clear();
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Two characters must follow the '%': "%4" fails, while "%4a" decodes to 74, 'J'.
        if (i + 2 >= text.size()) return false;
        int high = HexValue(text[i + 1]);
        int low = HexValue(text[i + 2]);
        if ((high < 0) || (low < 0)) return false;
        decoded += (char)(high*16 + low);
        i += 2;
    }
    return true;
}
