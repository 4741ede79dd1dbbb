/*
 * Connects nlohmann's SAX parser to the frame stack and turns either kind of failure into a
 * message with a position. run() puts the caller's root frame at the bottom of the stack and
 * starts the parse; the parser calls Handler, whose callbacks pack each token into an Event for
 * the topmost frame. A callback that returns false stops the parse. Syntax errors arrive through
 * parse_error with the parser's own offset, whereas a refusal by a frame is placed with the read
 * position that the iterators share with the handler.
 */
#include "rest/json/read.hpp"

#include <iterator>

#include <nlohmann/json.hpp>

#include "common/counting_iterator.hpp"

namespace rest::json {

std::string DecodeError::to_string() const {
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace detail {
namespace {

using common::CountingIterator;

// The first raw NUL outside a string, or null. nlohmann's lexer ends the input at a NUL, so a value
// followed by one would read as complete; inside a string the parser refuses a NUL by itself. The scan
// is exact as long as the text is valid up to that byte, and otherwise the parser fails before it.
const char* stray_nul(std::string_view text) {
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            else if (c == '\0') return nullptr;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '\0') {
            return text.data() + i;
        }
    }
    return nullptr;
}

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Receives the parser's callbacks and keeps what a failure report needs: the open containers, the
// read position and the offset where reading stopped. The text and the Reader are held by view and
// reference, so both must outlive it.
class Handler {
public:
    using json = nlohmann::json;

    Handler(std::string_view text, Reader& reader, const char* stray_nul)
        : text_(text), reader_(reader), read_(text.data()), stray_nul_(stray_nul) {}

    // Both iterators in run() are built with this address, so the handler must stay where it is
    // during the parse.
    const char** high_water() { return &read_; }

    bool null() { return deliver({.kind = Ev::Null}, false); }
    bool boolean(bool v) { return deliver({.kind = Ev::Bool, .boolean = v}, false); }
    bool number_integer(json::number_integer_t v) {
        // The parser reports numbers with a minus sign here and the rest through number_unsigned,
        // so a zero can only have been written "-0". An i64 field then fails with "invalid type:
        // floating point `-0`, expected i64".
        if (v == 0) {
            // "-0" has no integer form of its own; it counts as a floating-point value.
            scratch_ = "-0";
            return deliver({.kind = Ev::Float, .text = &scratch_}, true);
        }
        return deliver({.kind = Ev::Int, .integer = v}, true);
    }
    bool number_unsigned(json::number_unsigned_t v) {
        return deliver({.kind = Ev::Uint, .unsigned_integer = v}, true);
    }
    bool number_float(json::number_float_t, const std::string& raw) {
        // Event::text is a non-const pointer and raw is const, hence the copy. Integers too large
        // for 64 bits also arrive here, so an integer field refuses them as floating point.
        scratch_ = raw;
        return deliver({.kind = Ev::Float, .text = &scratch_}, true);
    }
    bool string(std::string& v) { return deliver({.kind = Ev::String, .text = &v}, false); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) {
        containers_.push_back('{');
        return deliver({.kind = Ev::StartObject}, false);
    }
    bool key(std::string& k) { return deliver({.kind = Ev::Key, .text = &k}, false); }
    bool end_object() {
        containers_.pop_back();
        return deliver({.kind = Ev::EndObject}, false);
    }
    bool start_array(std::size_t) {
        containers_.push_back('[');
        return deliver({.kind = Ev::StartArray}, false);
    }
    bool end_array() {
        containers_.pop_back();
        return deliver({.kind = Ev::EndArray}, false);
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        // The parser may count the end of input as one more character: empty text gives 1, which
        // is cut to 0 here.
        position = std::min(position, text_.size());
        nul_read_ = stray_nul_ && read_ > stray_nul_;
        syntax_ = true;
        error_offset_ = position;
        const std::string what = ex.what();
        // This test comes first because "1 ]" also reports an unexpected ']', but there the value
        // was already complete.
        if (what.find("; expected end of input") != std::string::npos) {
            message_ = "trailing characters";
        } else if ((what.find("unexpected ']'") != std::string::npos || what.find("unexpected '}'") != std::string::npos) &&
                   comma_before(position)) {
            message_ = "trailing comma";
        } else if (what.find("unexpected end of input") != std::string::npos ||
                   what.find("missing closing quote") != std::string::npos) {
            message_ = "EOF while parsing " + std::string(eof_context(what));
        } else {
            message_ = syntax_message(what);
        }
        return false;
    }

    DecodeError error() const {
        std::string message = syntax_ ? message_ : reader_.error_.value_or("invalid JSON");
        return position_of(message, syntax_ ? error_offset_ : failure_offset_);
    }

private:
    // Hands one event to the frames; on failure remembers where reading stopped.
    bool deliver(Event e, bool number) {
        auto& stack = reader_.stack_;
        // Offers the event to the top frame. Pushed means a new frame now lies on top, and the
        // loop gives it the same event, so a container frame sees its own opening bracket. Done
        // removes the frame without telling the one below, which must therefore have moved to its
        // next state before pushing.
        while (!stack.empty()) {
            Step s = stack.back()->on(e, reader_);
            if (s == Step::Pushed) continue;
            if (s == Step::Done) stack.pop_back();
            if (s == Step::Failed) {
                failure_offset_ = token_end(number);
                return false;
            }
            return true;
        }
        return true;
    }

    // A number is read one byte past its end; the parser puts that byte back, the counter not.
    std::size_t token_end(bool number) const {
        auto end = static_cast<std::size_t>(read_ - text_.data());
        // For "[5,1]" the number 5 is delivered after three bytes; the last one is the comma, so
        // the end becomes 2. When nothing follows the number, the last byte read belongs to it and
        // stays counted.
        if (number && end > 0 && !is_number_char(text_[end - 1])) --end;
        return end;
    }

    bool comma_before(std::size_t position) const {
        if (position == 0) return false;
        std::size_t i = position - 1;  // the bracket itself
        // In "[1,]" the error position is 4, the bracket is at index 3, and the first byte before
        // it that is not white space is the comma at index 2.
        while (i > 0) {
            char c = text_[--i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
            return c == ',';
        }
        return false;
    }

    std::string_view eof_context(const std::string& what) const {
        if (what.find("missing closing quote") != std::string::npos) return "a string";
        // The innermost open container names the context: "[1," gives "a list", and empty text
        // gives "a value".
        if (containers_.empty()) return "a value";
        return containers_.back() == '{' ? "an object" : "a list";
    }

    // nlohmann's text without its prefix: "syntax error while parsing value - invalid literal; last read: 'tru'".
    std::string syntax_message(const std::string& what) const {
        // The search starts at "parse error" to reach the colon after the parser's own line and
        // column. Texts without those words, such as the one for a number overflow, are kept
        // whole.
        auto at = what.find(": ", what.find("parse error"));
        std::string out = at == std::string::npos ? what : what.substr(at + 2);
        // The stray NUL was read as U+0001; name the byte that is there.
        if (nul_read_) {
            if (auto u = out.rfind("<U+0001>"); u != std::string::npos) out.replace(u, 8, "<U+0000>");
        }
        return out;
    }

    DecodeError position_of(std::string message, std::size_t offset) const {
        DecodeError e{std::move(message), 1, 0};
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++e.line;
                line_start = i + 1;
            }
        }
        e.column = offset - line_start;
        return e;
    }

    std::string_view text_;
    Reader& reader_;
    const char* read_;
    const char* stray_nul_;
    bool nul_read_ = false;
    std::string scratch_;
    std::vector<char> containers_;
    bool syntax_ = false;
    std::string message_;
    std::size_t error_offset_ = 0;
    std::size_t failure_offset_ = 0;
};

}  // namespace

common::Result<void, DecodeError> run(std::string_view text, Frame& root) {
    // The parser would skip a byte-order mark, but it is no JSON white space: the text holds no value.
    if (text.starts_with("\xEF\xBB\xBF")) return common::err(DecodeError{"expected value", 1, 1});
    Reader reader;
    // The stack owns its frames through unique_ptr, but the root belongs to the caller. This
    // wrapper is what gets deleted, and it only forwards events.
    struct NoDelete final : Frame {
        explicit NoDelete(Frame& f) : inner(f) {}
        Frame& inner;
        Step on(const Event& e, Reader& r) override { return inner.on(e, r); }
    };
    reader.stack_.push_back(std::make_unique<NoDelete>(root));
    const char* nul = stray_nul(text);
    Handler handler(text, reader, nul);
    CountingIterator first{text.data(), handler.high_water(), nul};
    CountingIterator last{text.data() + text.size(), handler.high_water(), nul};
    // The last two arguments demand that the whole input is consumed, which yields "trailing
    // characters" for leftovers, and refuse comments.
    bool ok = nlohmann::json::sax_parse(first, last, &handler, nlohmann::json::input_format_t::json, true, false);
    if (!ok) return common::err(handler.error());
    return {};
}

// Float, String and Key events must carry a text pointer, since it is dereferenced here.
std::string describe(const Event& e) {
    switch (e.kind) {
        case Ev::Null: return "null";
        case Ev::Bool: return e.boolean ? "boolean `true`" : "boolean `false`";
        case Ev::Int: return "integer `" + std::to_string(e.integer) + "`";
        case Ev::Uint: return "integer `" + std::to_string(e.unsigned_integer) + "`";
        case Ev::Float: return "floating point `" + *e.text + "`";
        case Ev::String: return "string \"" + *e.text + "\"";
        case Ev::StartObject: return "map";
        case Ev::StartArray: return "sequence";
        case Ev::Key: return "key \"" + *e.text + "\"";
        case Ev::EndObject: return "end of map";
        case Ev::EndArray: return "end of sequence";
    }
    return "value";
}

Step invalid_type(const Event& e, std::string_view expected, Reader& r) {
    return r.fail("invalid type: " + describe(e) + ", expected " + std::string(expected));
}

}  // namespace detail
}  // namespace rest::json
