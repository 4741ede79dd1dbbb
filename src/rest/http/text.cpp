// Body bytes to text by the content type's charset label, the way browsers do it: every label of the
// WHATWG Encoding Standard.
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.hpp"
#include "rest/http/client.hpp"

namespace rest::http {
namespace {

using common::append_utf8;

// A code point, not bytes: append_utf8 turns it into EF BF BD, the same three bytes decode_text
// returns as a literal for the Replacement kind.
constexpr uint32_t kReplacement = 0xFFFD;

// Serves three cases: a UTF-8 label, a missing or unknown label, and an encoding iconv cannot
// open.
std::string decode_utf8(std::string_view in) { return common::utf8_lossy(in); }

// Walks the input two bytes at a time and holds a high surrogate in lead until the next unit shows
// whether it completes a pair. Byte order comes from the caller alone: a byte-order mark is an
// ordinary unit, so FF FE read little-endian comes out as U+FEFF.
std::string decode_utf16(std::string_view in, bool big_endian) {
    std::string out;
    std::optional<uint16_t> lead;
    size_t i = 0;
    // Written as i + 1 < size so that empty input cannot underflow and an odd last byte is never
    // read as half a unit; that byte leaves i short of the size for the check after the loop.
    for (; i + 1 < in.size(); i += 2) {
        uint8_t a = static_cast<uint8_t>(in[i]), b = static_cast<uint8_t>(in[i + 1]);
        uint16_t unit = big_endian ? uint16_t(a << 8 | b) : uint16_t(b << 8 | a);
        if (lead) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // Each surrogate carries ten bits. The bytes 3D D8 00 DE, little-endian, give lead
                // 0xD83D and unit 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                append_utf8(out, 0x10000 + ((uint32_t(*lead) - 0xD800) << 10) + (unit - 0xDC00));
                lead.reset();
                continue;
            }
            // The held surrogate found no partner, so it alone is replaced. The current unit falls
            // through to the checks below: D83D 0041 becomes U+FFFD and then "A", and a second
            // high surrogate becomes the new lead.
            append_utf8(out, kReplacement);
            lead.reset();
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            lead = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // A low surrogate gets here only with no lead before it, since a proper pair has
            // already continued the loop.
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, unit);
        }
    }
    // One U+FFFD covers whatever is left over, even when both a waiting high surrogate and an odd
    // byte remain.
    if (lead || i < in.size()) append_utf8(out, kReplacement);
    return out;
}

// windows-1252 at 0x80..0x9F; the rest of the upper half equals Latin-1.
constexpr std::array<uint16_t, 32> kWin1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string decode_windows1252(std::string_view in) {
    std::string out;
    // Only a lower bound: bytes from 0x80 up take two or three bytes in UTF-8, so the string may
    // still grow.
    out.reserve(in.size());
    for (char ch : in) {
        uint8_t b = static_cast<uint8_t>(ch);
        // The range check keeps the index within the table's 32 entries: 0x80 reads entry 0,
        // U+20AC, and 0x9F reads entry 31, U+0178. Bytes outside the range equal their code point,
        // so no input fails here.
        if (b >= 0x80 && b <= 0x9F) append_utf8(out, kWin1252[b - 0x80]);
        else append_utf8(out, b);
    }
    return out;
}

// A fixed set rather than isspace, which depends on the locale and must not be given a negative
// char.
bool is_ascii_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Changes ASCII letters only, whatever the locale, so the length and all positions stay the same
// and other bytes pass through untouched.
std::string lower(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

// Returns the value of the first charset parameter, lowered and trimmed, in the form kLabels is
// written in. For example, text/html; Charset="ISO-8859-1" gives iso-8859-1. Only text after a
// semicolon counts, so the media type itself is never taken for a parameter.
std::string charset_label(std::string_view content_type) {
    std::string ct = lower(content_type);
    size_t pos = 0;
    while ((pos = ct.find(';', pos)) != std::string::npos) {
        // Steps past the semicolon so that the next find moves on. pos may now equal the size,
        // which find and compare both accept.
        ++pos;
        size_t start = pos;
        while (start < ct.size() && is_ascii_ws(ct[start])) ++start;
        // The name must touch its equals sign: "charset =x" does not match. compare shortens its
        // range at the end of the string, so a short last parameter simply differs.
        if (ct.compare(start, 8, "charset=") != 0) continue;
        size_t v = start + 8;
        std::string value;
        if (v < ct.size() && ct[v] == '"') {
            size_t end = ct.find('"', v + 1);
            // Without a closing quote the value runs to the end of the header.
            value = ct.substr(v + 1, end == std::string::npos ? std::string::npos : end - v - 1);
        } else {
            size_t end = ct.find(';', v);
            // v can equal the size, as in "text/plain; charset="; substr then yields an empty
            // value instead of throwing.
            value = ct.substr(v, end == std::string::npos ? std::string::npos : end - v);
        }
        while (!value.empty() && is_ascii_ws(value.back())) value.pop_back();
        size_t lead = 0;
        while (lead < value.size() && is_ascii_ws(value[lead])) ++lead;
        // The first charset parameter decides even if its value is empty or unknown; later ones
        // are not looked at.
        return value.substr(lead);
    }
    // No entry in kLabels is empty, so encoding_for turns this into UTF-8.
    return {};
}

// The encodings of the WHATWG Encoding Standard. Those whose decoder is our own come first; the others
// go through glibc's iconv under the name given.
enum class Encoding { Utf8, Windows1252, Utf16Le, Utf16Be, Replacement, UserDefined, Iconv };

// Small enough to copy by value; the names point at string literals, so no copy owns anything.
// iconv_name stays null for every kind but Iconv, so only that kind may reach decode_iconv.
struct EncodingInfo {
    Encoding kind;
    const char* iconv_name = nullptr;  // for Iconv
    bool c1_fill = false;              // bytes 0x80-0x9F without a character of their own stand for U+0080-U+009F
};

// The label must be stored in lower case, because encoding_for compares it exactly with text that
// charset_label has already lowered.
struct Label {
    std::string_view label;
    EncodingInfo encoding;
};

constexpr EncodingInfo iconv_enc(const char* name, bool c1_fill = false) { return {Encoding::Iconv, name, c1_fill}; }

// Every label of the standard, lower case.
constexpr EncodingInfo kUtf8{Encoding::Utf8};
constexpr EncodingInfo kIbm866 = iconv_enc("IBM866");
constexpr EncodingInfo kLatin2 = iconv_enc("ISO-8859-2");
constexpr EncodingInfo kLatin3 = iconv_enc("ISO-8859-3");
constexpr EncodingInfo kLatin4 = iconv_enc("ISO-8859-4");
constexpr EncodingInfo kCyrillic = iconv_enc("ISO-8859-5");
constexpr EncodingInfo kArabic = iconv_enc("ISO-8859-6");
constexpr EncodingInfo kGreek = iconv_enc("ISO-8859-7");
constexpr EncodingInfo kHebrew = iconv_enc("ISO-8859-8");  // ISO-8859-8-I decodes alike
constexpr EncodingInfo kLatin6 = iconv_enc("ISO-8859-10");
constexpr EncodingInfo kLatin7 = iconv_enc("ISO-8859-13");
constexpr EncodingInfo kLatin8 = iconv_enc("ISO-8859-14");
constexpr EncodingInfo kLatin9 = iconv_enc("ISO-8859-15");
constexpr EncodingInfo kLatin10 = iconv_enc("ISO-8859-16");
constexpr EncodingInfo kKoi8R = iconv_enc("KOI8-R");
constexpr EncodingInfo kKoi8U = iconv_enc("KOI8-RU");  // the standard's KOI8-U holds the Belarusian letters too
constexpr EncodingInfo kMac = iconv_enc("MACINTOSH");
constexpr EncodingInfo kMacCyrillic = iconv_enc("MAC-CYRILLIC");
// The Windows code pages handled by iconv set c1_fill, because the standard maps their unassigned
// bytes in 0x80-0x9F to the control of the same number, while iconv may reject them.
constexpr EncodingInfo kWin874 = iconv_enc("CP874", true);
constexpr EncodingInfo kWin1250 = iconv_enc("CP1250", true);
constexpr EncodingInfo kWin1251 = iconv_enc("CP1251", true);
// Needs no iconv: kWin1252 already holds the C1 controls for the unassigned bytes, such as 0x81.
constexpr EncodingInfo kWindows1252{Encoding::Windows1252};
constexpr EncodingInfo kWin1253 = iconv_enc("CP1253", true);
constexpr EncodingInfo kWin1254 = iconv_enc("CP1254", true);
constexpr EncodingInfo kWin1255 = iconv_enc("CP1255", true);
constexpr EncodingInfo kWin1256 = iconv_enc("CP1256", true);
constexpr EncodingInfo kWin1257 = iconv_enc("CP1257", true);
constexpr EncodingInfo kWin1258 = iconv_enc("CP1258", true);
constexpr EncodingInfo kGb18030 = iconv_enc("GB18030");  // the standard's GBK decoder is gb18030's
// The Hong Kong variant, since the standard's Big5 includes those extra characters.
constexpr EncodingInfo kBig5 = iconv_enc("BIG5-HKSCS");
constexpr EncodingInfo kEucJp = iconv_enc("EUC-JP");
constexpr EncodingInfo kIso2022Jp = iconv_enc("ISO-2022-JP");
// Microsoft's form of Shift_JIS, with the vendor characters that plain Shift_JIS lacks.
constexpr EncodingInfo kShiftJis = iconv_enc("CP932");
// A superset of EUC-KR that adds the remaining Hangul syllables, as the standard's euc-kr decoder
// expects.
constexpr EncodingInfo kEucKr = iconv_enc("CP949");
// For labels whose content is deliberately not decoded: decode_text gives a single U+FFFD for the
// whole body.
constexpr EncodingInfo kReplacementEncoding{Encoding::Replacement};
constexpr EncodingInfo kUtf16Be{Encoding::Utf16Be};
constexpr EncodingInfo kUtf16Le{Encoding::Utf16Le};
constexpr EncodingInfo kUserDefined{Encoding::UserDefined};

// Several labels do not mean what they say: iso-8859-1 and us-ascii select windows-1252,
// iso-8859-9 selects windows-1254, gb2312 selects GB18030, and utf-16 means little-endian.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", kUtf8}, {"unicode11utf8", kUtf8}, {"unicode20utf8", kUtf8}, {"utf-8", kUtf8},
    {"utf8", kUtf8}, {"x-unicode20utf8", kUtf8},
    {"866", kIbm866}, {"cp866", kIbm866}, {"csibm866", kIbm866}, {"ibm866", kIbm866},
    {"csisolatin2", kLatin2}, {"iso-8859-2", kLatin2}, {"iso-ir-101", kLatin2}, {"iso8859-2", kLatin2},
    {"iso88592", kLatin2}, {"iso_8859-2", kLatin2}, {"iso_8859-2:1987", kLatin2}, {"l2", kLatin2},
    {"latin2", kLatin2},
    {"csisolatin3", kLatin3}, {"iso-8859-3", kLatin3}, {"iso-ir-109", kLatin3}, {"iso8859-3", kLatin3},
    {"iso88593", kLatin3}, {"iso_8859-3", kLatin3}, {"iso_8859-3:1988", kLatin3}, {"l3", kLatin3},
    {"latin3", kLatin3},
    {"csisolatin4", kLatin4}, {"iso-8859-4", kLatin4}, {"iso-ir-110", kLatin4}, {"iso8859-4", kLatin4},
    {"iso88594", kLatin4}, {"iso_8859-4", kLatin4}, {"iso_8859-4:1988", kLatin4}, {"l4", kLatin4},
    {"latin4", kLatin4},
    {"csisolatincyrillic", kCyrillic}, {"cyrillic", kCyrillic}, {"iso-8859-5", kCyrillic},
    {"iso-ir-144", kCyrillic}, {"iso8859-5", kCyrillic}, {"iso88595", kCyrillic}, {"iso_8859-5", kCyrillic},
    {"iso_8859-5:1988", kCyrillic},
    {"arabic", kArabic}, {"asmo-708", kArabic}, {"csiso88596e", kArabic}, {"csiso88596i", kArabic},
    {"csisolatinarabic", kArabic}, {"ecma-114", kArabic}, {"iso-8859-6", kArabic}, {"iso-8859-6-e", kArabic},
    {"iso-8859-6-i", kArabic}, {"iso-ir-127", kArabic}, {"iso8859-6", kArabic}, {"iso88596", kArabic},
    {"iso_8859-6", kArabic}, {"iso_8859-6:1987", kArabic},
    {"csisolatingreek", kGreek}, {"ecma-118", kGreek}, {"elot_928", kGreek}, {"greek", kGreek},
    {"greek8", kGreek}, {"iso-8859-7", kGreek}, {"iso-ir-126", kGreek}, {"iso8859-7", kGreek},
    {"iso88597", kGreek}, {"iso_8859-7", kGreek}, {"iso_8859-7:1987", kGreek}, {"sun_eu_greek", kGreek},
    {"csiso88598e", kHebrew}, {"csisolatinhebrew", kHebrew}, {"hebrew", kHebrew}, {"iso-8859-8", kHebrew},
    {"iso-8859-8-e", kHebrew}, {"iso-ir-138", kHebrew}, {"iso8859-8", kHebrew}, {"iso88598", kHebrew},
    {"iso_8859-8", kHebrew}, {"iso_8859-8:1988", kHebrew}, {"visual", kHebrew},
    {"csiso88598i", kHebrew}, {"iso-8859-8-i", kHebrew}, {"logical", kHebrew},
    {"csisolatin6", kLatin6}, {"iso-8859-10", kLatin6}, {"iso-ir-157", kLatin6}, {"iso8859-10", kLatin6},
    {"iso885910", kLatin6}, {"l6", kLatin6}, {"latin6", kLatin6},
    {"iso-8859-13", kLatin7}, {"iso8859-13", kLatin7}, {"iso885913", kLatin7},
    {"iso-8859-14", kLatin8}, {"iso8859-14", kLatin8}, {"iso885914", kLatin8},
    {"csisolatin9", kLatin9}, {"iso-8859-15", kLatin9}, {"iso8859-15", kLatin9}, {"iso885915", kLatin9},
    {"iso_8859-15", kLatin9}, {"l9", kLatin9},
    {"iso-8859-16", kLatin10},
    {"cskoi8r", kKoi8R}, {"koi", kKoi8R}, {"koi8", kKoi8R}, {"koi8-r", kKoi8R}, {"koi8_r", kKoi8R},
    {"koi8-ru", kKoi8U}, {"koi8-u", kKoi8U},
    {"csmacintosh", kMac}, {"mac", kMac}, {"macintosh", kMac}, {"x-mac-roman", kMac},
    {"dos-874", kWin874}, {"iso-8859-11", kWin874}, {"iso8859-11", kWin874}, {"iso885911", kWin874},
    {"tis-620", kWin874}, {"windows-874", kWin874},
    {"cp1250", kWin1250}, {"windows-1250", kWin1250}, {"x-cp1250", kWin1250},
    {"cp1251", kWin1251}, {"windows-1251", kWin1251}, {"x-cp1251", kWin1251},
    {"ansi_x3.4-1968", kWindows1252}, {"ascii", kWindows1252}, {"cp1252", kWindows1252}, {"cp819", kWindows1252},
    {"csisolatin1", kWindows1252}, {"ibm819", kWindows1252}, {"iso-8859-1", kWindows1252}, {"iso-ir-100", kWindows1252},
    {"iso8859-1", kWindows1252}, {"iso88591", kWindows1252}, {"iso_8859-1", kWindows1252}, {"iso_8859-1:1987", kWindows1252},
    {"l1", kWindows1252}, {"latin1", kWindows1252}, {"us-ascii", kWindows1252}, {"windows-1252", kWindows1252},
    {"x-cp1252", kWindows1252},
    {"cp1253", kWin1253}, {"windows-1253", kWin1253}, {"x-cp1253", kWin1253},
    {"cp1254", kWin1254}, {"csisolatin5", kWin1254}, {"iso-8859-9", kWin1254}, {"iso-ir-148", kWin1254},
    {"iso8859-9", kWin1254}, {"iso88599", kWin1254}, {"iso_8859-9", kWin1254}, {"iso_8859-9:1989", kWin1254},
    {"l5", kWin1254}, {"latin5", kWin1254}, {"windows-1254", kWin1254}, {"x-cp1254", kWin1254},
    {"cp1255", kWin1255}, {"windows-1255", kWin1255}, {"x-cp1255", kWin1255},
    {"cp1256", kWin1256}, {"windows-1256", kWin1256}, {"x-cp1256", kWin1256},
    {"cp1257", kWin1257}, {"windows-1257", kWin1257}, {"x-cp1257", kWin1257},
    {"cp1258", kWin1258}, {"windows-1258", kWin1258}, {"x-cp1258", kWin1258},
    {"x-mac-cyrillic", kMacCyrillic}, {"x-mac-ukrainian", kMacCyrillic},
    {"chinese", kGb18030}, {"csgb2312", kGb18030}, {"csiso58gb231280", kGb18030}, {"gb2312", kGb18030},
    {"gb_2312", kGb18030}, {"gb_2312-80", kGb18030}, {"gbk", kGb18030}, {"iso-ir-58", kGb18030},
    {"x-gbk", kGb18030}, {"gb18030", kGb18030},
    {"big5", kBig5}, {"big5-hkscs", kBig5}, {"cn-big5", kBig5}, {"csbig5", kBig5}, {"x-x-big5", kBig5},
    {"cseucpkdfmtjapanese", kEucJp}, {"euc-jp", kEucJp}, {"x-euc-jp", kEucJp},
    {"csiso2022jp", kIso2022Jp}, {"iso-2022-jp", kIso2022Jp},
    {"csshiftjis", kShiftJis}, {"ms932", kShiftJis}, {"ms_kanji", kShiftJis}, {"shift-jis", kShiftJis},
    {"shift_jis", kShiftJis}, {"sjis", kShiftJis}, {"windows-31j", kShiftJis}, {"x-sjis", kShiftJis},
    {"cseuckr", kEucKr}, {"csksc56011987", kEucKr}, {"euc-kr", kEucKr}, {"iso-ir-149", kEucKr},
    {"korean", kEucKr}, {"ks_c_5601-1987", kEucKr}, {"ks_c_5601-1989", kEucKr}, {"ksc5601", kEucKr},
    {"ksc_5601", kEucKr}, {"windows-949", kEucKr},
    {"csiso2022kr", kReplacementEncoding}, {"hz-gb-2312", kReplacementEncoding}, {"iso-2022-cn", kReplacementEncoding},
    {"iso-2022-cn-ext", kReplacementEncoding}, {"iso-2022-kr", kReplacementEncoding}, {"replacement", kReplacementEncoding},
    {"unicodefffe", kUtf16Be}, {"utf-16be", kUtf16Be},
    {"csunicode", kUtf16Le}, {"iso-10646-ucs-2", kUtf16Le}, {"ucs-2", kUtf16Le}, {"unicode", kUtf16Le},
    {"unicodefeff", kUtf16Le}, {"utf-16", kUtf16Le}, {"utf-16le", kUtf16Le},
    {"x-user-defined", kUserDefined},
};

// A linear scan in which the first match wins, so the order of the table matters only if a label
// appears twice.
EncodingInfo encoding_for(const std::string& label) {
    for (const auto& l : kLabels)
        if (l.label == label) return l.encoding;
    return kUtf8;
}

// Bytes 0x00-0x7F as ASCII, 0x80-0xFF as U+F780-U+F7FF.
std::string decode_user_defined(std::string_view in) {
    std::string out;
    for (char ch : in) {
        uint8_t b = static_cast<uint8_t>(ch);
        // Keeps the original byte recoverable from the private-use area: 0x80 becomes U+F780 and
        // 0xFF becomes 0xF780 + 0x7F = U+F7FF.
        append_utf8(out, b < 0x80 ? b : 0xF780u + (b - 0x80u));
    }
    return out;
}

// Through iconv; a byte it cannot read becomes U+FFFD (or its C1 control), a sequence cut off at the end
// one U+FFFD. Without the converter the text counts as UTF-8.
std::string decode_iconv(std::string_view in, const EncodingInfo& enc) {
    // The target encoding comes first, the source second.
    iconv_t cd = iconv_open("UTF-8", enc.iconv_name);
    // iconv_open signals failure with -1 cast to the handle type, not with null. Nothing is open
    // yet, so there is nothing to close.
    if (cd == reinterpret_cast<iconv_t>(-1)) return decode_utf8(in);
    std::string out;
    char buf[4096];
    // iconv's signature wants a non-const pointer although it only moves it along the input and
    // does not write there.
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    // Each pass fills buf once, saves it and then acts on the result. src and left carry the
    // position from pass to pass, and the loop ends only after a flush with no input left.
    for (;;) {
        char* dst = buf;
        size_t room = sizeof buf;
        const bool finishing = left == 0;
        // The call with null input flushes what the converter still holds. glibc's CP1255 and
        // CP1258, for instance, keep back a letter in case a combining mark follows, and a final
        // one would otherwise be lost.
        size_t rc = finishing ? iconv(cd, nullptr, nullptr, &dst, &room) : iconv(cd, &src, &left, &dst, &room);
        // Must come before the error checks: iconv may have written good text before it stopped,
        // and that text belongs ahead of any replacement.
        out.append(buf, static_cast<size_t>(dst - buf));
        if (rc != static_cast<size_t>(-1)) {
            if (finishing) break;
            // Success means all input was consumed, so left is now 0 and the next pass is the
            // flush.
            continue;
        }
        // The buffer was full, not the input bad; the next pass carries on from src with an empty
        // buffer.
        if (errno == E2BIG) continue;
        if (errno == EILSEQ && left > 0) {
            const auto b = static_cast<uint8_t>(*src);
            // With c1_fill, a rejected 0x81 in CP1250 becomes U+0081; a rejected byte outside
            // 0x80-0x9F still becomes U+FFFD.
            append_utf8(out, enc.c1_fill && b >= 0x80 && b <= 0x9F ? b : kReplacement);
            // Skips one byte only, so the bytes after it are read afresh and a valid character
            // among them is kept.
            ++src;
            --left;
            continue;
        }
        // EINVAL: the input ends inside a sequence.
        append_utf8(out, kReplacement);
        // Drops the whole unfinished tail, so 8F A1 at the end of EUC-JP text, two bytes of a
        // three-byte character, gives one U+FFFD. It also makes the next pass the flush.
        left = 0;
    }
    iconv_close(cd);
    return out;
}

}  // namespace

// The label alone picks the decoder; the bytes are never examined to guess an encoding. Every path
// returns UTF-8.
std::string decode_text(std::string_view bytes, std::string_view content_type) {
    const EncodingInfo enc = encoding_for(charset_label(content_type));
    switch (enc.kind) {
        case Encoding::Utf8: break;
        case Encoding::Windows1252: return decode_windows1252(bytes);
        case Encoding::Utf16Le: return decode_utf16(bytes, false);
        case Encoding::Utf16Be: return decode_utf16(bytes, true);
        // An empty body stays empty; any other length gives one U+FFFD, written here as its UTF-8
        // bytes.
        case Encoding::Replacement: return bytes.empty() ? std::string() : "\xEF\xBF\xBD";
        case Encoding::UserDefined: return decode_user_defined(bytes);
        case Encoding::Iconv: return decode_iconv(bytes, enc);
    }
    // Reached by the Utf8 case, and by any kind added to the enum without a case of its own above.
    return decode_utf8(bytes);
}

}  // namespace rest::http
