#include "json_reader.h"

#include <cstdlib>
#include <stdexcept>

namespace quorvel::testing {

namespace {

class Reader {
  public:
    explicit Reader(const std::string& text) : text_(text) {}

    bool Document(JsonValue* value) {
        Space();
        if (!Value(value, 0)) {
            return false;
        }
        Space();
        return at_ == text_.size();
    }

  private:
    void Space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }
    bool Take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool Word(const char* word) {
        const std::string w(word);
        if (text_.compare(at_, w.size(), w) != 0) {
            return false;
        }
        at_ += w.size();
        return true;
    }

    bool Value(JsonValue* value, int depth) {
        if (depth > 64 || at_ >= text_.size()) {
            return false;
        }
        const char c = text_[at_];
        if (c == '{') {
            return Object(value, depth);
        }
        if (c == '[') {
            return Array(value, depth);
        }
        if (c == '"') {
            value->kind = JsonValue::Kind::String;
            return String(&value->text);
        }
        if (Word("true") || Word("false")) {
            value->kind = JsonValue::Kind::Bool;
            value->boolean = c == 't';
            return true;
        }
        if (Word("null")) {
            value->kind = JsonValue::Kind::Null;
            return true;
        }
        return Number(value);
    }

    bool Object(JsonValue* value, int depth) {
        value->kind = JsonValue::Kind::Object;
        ++at_;
        Space();
        if (Take('}')) {
            return true;
        }
        for (;;) {
            Space();
            std::string key;
            if (!String(&key)) {
                return false;
            }
            Space();
            if (!Take(':')) {
                return false;
            }
            Space();
            JsonValue member;
            if (!Value(&member, depth + 1)) {
                return false;
            }
            value->duplicateKeys += value->members.count(key) != 0 ? 1 : 0;
            value->members[key] = std::move(member);
            Space();
            if (Take('}')) {
                return true;
            }
            if (!Take(',')) {
                return false;
            }
        }
    }

    bool Array(JsonValue* value, int depth) {
        value->kind = JsonValue::Kind::Array;
        ++at_;
        Space();
        if (Take(']')) {
            return true;
        }
        for (;;) {
            Space();
            JsonValue item;
            if (!Value(&item, depth + 1)) {
                return false;
            }
            value->items.push_back(std::move(item));
            Space();
            if (Take(']')) {
                return true;
            }
            if (!Take(',')) {
                return false;
            }
        }
    }

    bool Hex4(unsigned* code) {
        if (at_ + 4 > text_.size()) {
            return false;
        }
        *code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[at_++];
            const unsigned digit = h >= '0' && h <= '9'   ? static_cast<unsigned>(h - '0')
                                   : h >= 'a' && h <= 'f' ? static_cast<unsigned>(h - 'a' + 10)
                                   : h >= 'A' && h <= 'F' ? static_cast<unsigned>(h - 'A' + 10)
                                                          : 16;
            if (digit == 16) {
                return false;
            }
            *code = *code * 16 + digit;
        }
        return true;
    }

    static void AppendUtf8(std::string* out, unsigned code) {
        if (code < 0x80) {
            *out += static_cast<char>(code);
        } else if (code < 0x800) {
            *out += static_cast<char>(0xC0 | (code >> 6));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out += static_cast<char>(0xE0 | (code >> 12));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *out += static_cast<char>(0xF0 | (code >> 18));
            *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool String(std::string* out) {
        if (!Take('"')) {
            return false;
        }
        for (;;) {
            if (at_ >= text_.size()) {
                return false;
            }
            const auto c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') {
                return true;
            }
            if (c < 0x20) {
                return false;  // control characters must be escaped
            }
            if (c != '\\') {
                *out += static_cast<char>(c);
                continue;
            }
            if (at_ >= text_.size()) {
                return false;
            }
            const char e = text_[at_++];
            switch (e) {
                case '"':
                    *out += '"';
                    break;
                case '\\':
                    *out += '\\';
                    break;
                case '/':
                    *out += '/';
                    break;
                case 'b':
                    *out += '\b';
                    break;
                case 'f':
                    *out += '\f';
                    break;
                case 'n':
                    *out += '\n';
                    break;
                case 'r':
                    *out += '\r';
                    break;
                case 't':
                    *out += '\t';
                    break;
                case 'u': {
                    unsigned code = 0;
                    if (!Hex4(&code)) {
                        return false;
                    }
                    if (code >= 0xD800 && code < 0xDC00) {
                        unsigned low = 0;
                        if (!Take('\\') || !Take('u') || !Hex4(&low) || low < 0xDC00 ||
                            low >= 0xE000) {
                            return false;
                        }
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code < 0xE000) {
                        return false;
                    }
                    AppendUtf8(out, code);
                    break;
                }
                default:
                    return false;
            }
        }
    }

    bool Number(JsonValue* value) {
        const std::size_t start = at_;
        Take('-');
        const bool leadingZero = Take('0');
        if (!leadingZero && !(at_ < text_.size() && text_[at_] >= '1' && text_[at_] <= '9')) {
            return false;
        }
        if (!leadingZero) {
            Digits();
        }
        if (Take('.') && !Digits()) {
            return false;
        }
        if (Take('e') || Take('E')) {
            if (!Take('+')) {
                Take('-');
            }
            if (!Digits()) {
                return false;
            }
        }
        value->kind = JsonValue::Kind::Number;
        value->number = std::strtod(text_.substr(start, at_ - start).c_str(), nullptr);
        return true;
    }
    bool Digits() {
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            ++at_;
        }
        return at_ > start;
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
    const auto found = members.find(key);
    if (found == members.end()) {
        throw std::out_of_range("no member " + key);
    }
    return found->second;
}

std::optional<JsonValue> ParseJson(const std::string& text) {
    JsonValue value;
    Reader reader(text);
    if (!reader.Document(&value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace quorvel::testing
