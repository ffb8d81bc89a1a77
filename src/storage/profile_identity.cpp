#include "storage/profile_identity.h"

#include "json/writer.h"
#include "platform/environment.h"

namespace vantoril::storage {

Result<std::string> write_identity(const Identity& identity) {
    if (!platform::is_valid_utf8(identity.root) || !platform::is_valid_utf8(identity.id))
        return fail("profile identity is not valid UTF-8 text");
    json::TextWriter writer(json::TextForm::Compact);
    writer.begin_object();
    writer.key("version");
    writer.u64(identity.version);
    writer.key("id");
    writer.string(identity.id);
    writer.key("root");
    writer.string(identity.root);
    writer.end_object();
    return writer.take();
}

// A strict reader of exactly this record's form, kept apart so that it can be
// replaced by the declared-record reader of the JSON layer.
namespace {

class IdentityReader {
public:
    explicit IdentityReader(std::string_view text) : text_(text) {}

    Result<Identity> read() {
        Identity identity;
        int c = peek_ws();
        bool ok = c == '{' ? read_object(identity) : c == '[' ? read_array(identity) : refuse("expected an object");
        if (!ok) return fail(message_);
        if (peek_ws() != -1) return fail("trailing characters");
        return identity;
    }

private:
    int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
    int peek_ws() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
        return peek();
    }
    bool refuse(std::string message) {
        message_ = std::move(message);
        return false;
    }
    bool expect(char c) {
        if (peek_ws() != c) return refuse(std::string("expected '") + c + "'");
        ++pos_;
        return true;
    }

    bool read_object(Identity& identity) {
        ++pos_;  // '{'
        bool seen_version = false, seen_id = false, seen_root = false;
        if (peek_ws() != '}') {
            for (;;) {
                std::string key;
                if (peek_ws() != '"') return refuse("expected a key");
                if (!read_string(key) || !expect(':')) return false;
                bool* seen = key == "version" ? &seen_version : key == "id" ? &seen_id : key == "root" ? &seen_root
                                                                                                         : nullptr;
                if (!seen) return refuse("unknown field");
                if (*seen) return refuse("duplicate field");
                *seen = true;
                bool ok = key == "version" ? read_u32(identity.version)
                          : key == "id"    ? read_string_value(identity.id)
                                           : read_string_value(identity.root);
                if (!ok) return false;
                int c = peek_ws();
                if (c == ',') {
                    ++pos_;
                    continue;
                }
                if (c == '}') break;
                return refuse("expected ',' or '}'");
            }
        }
        ++pos_;  // '}'
        if (!seen_version || !seen_id || !seen_root) return refuse("missing field");
        return true;
    }

    bool read_array(Identity& identity) {
        ++pos_;  // '['
        if (peek_ws() == ']') return refuse("too few elements");
        if (!read_u32(identity.version)) return false;
        if (peek_ws() == ']') return refuse("too few elements");
        if (!expect(',') || !read_string_value(identity.id)) return false;
        if (peek_ws() == ']') return refuse("too few elements");
        if (!expect(',') || !read_string_value(identity.root)) return false;
        if (peek_ws() == ',') return refuse("too many elements");
        return expect(']');
    }

    // A whole number without sign, fraction or exponent, at most 4294967295.
    bool read_u32(std::uint32_t& out) {
        int c = peek_ws();
        if (c < '0' || c > '9') return refuse("expected an unsigned 32-bit number");
        std::uint64_t value = 0;
        size_t start = pos_;
        while (peek() >= '0' && peek() <= '9') {
            value = value * 10 + static_cast<unsigned>(peek() - '0');
            if (value > 0xFFFFFFFFu) return refuse("number out of range");
            ++pos_;
        }
        if (text_[start] == '0' && pos_ - start > 1) return refuse("leading zero");
        if (peek() == '.' || peek() == 'e' || peek() == 'E') return refuse("expected an unsigned 32-bit number");
        out = static_cast<std::uint32_t>(value);
        return true;
    }

    bool read_string_value(std::string& out) {
        if (peek_ws() != '"') return refuse("expected a string");
        return read_string(out);
    }

    bool read_hex4(unsigned& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            int c = peek();
            unsigned digit;
            if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
            else return refuse("invalid escape");
            out = out * 16 + digit;
            ++pos_;
        }
        return true;
    }

    static void append_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // The opening quote is next. Raw bytes must be UTF-8; escapes decode.
    bool read_string(std::string& out) {
        ++pos_;
        out.clear();
        size_t run = pos_;
        auto flush = [&] {
            std::string_view raw = text_.substr(run, pos_ - run);
            if (!platform::is_valid_utf8(raw)) return false;
            out.append(raw);
            return true;
        };
        for (;;) {
            int c = peek();
            if (c == -1) return refuse("unterminated string");
            if (c < 0x20) return refuse("control character in string");
            if (c == '"') {
                if (!flush()) return refuse("invalid UTF-8");
                ++pos_;
                return true;
            }
            if (c != '\\') {
                ++pos_;
                continue;
            }
            if (!flush()) return refuse("invalid UTF-8");
            ++pos_;
            int e = peek();
            ++pos_;
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp;
                    if (!read_hex4(cp)) return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return refuse("lone surrogate");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        unsigned low;
                        if (peek() != '\\') return refuse("lone surrogate");
                        ++pos_;
                        if (peek() != 'u') return refuse("lone surrogate");
                        ++pos_;
                        if (!read_hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return refuse("lone surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default: return refuse("invalid escape");
            }
            run = pos_;
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
    std::string message_;
};

}  // namespace

Result<Identity> read_identity(std::string_view bytes) { return IdentityReader(bytes).read(); }

}  // namespace vantoril::storage
