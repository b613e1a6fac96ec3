/*
 * Removes members whose names suggest credentials from a JSON tree, at any depth and in place.
 * Both public overloads share one template, which walks objects and arrays with its own stack
 * instead of recursion and asks is_sensitive_key about each member name.
 */
#include "base/sensitive.hpp"

#include <array>
#include <vector>

namespace korvi::base {

namespace {

// Compared whole, so "Token" matches but "spin" does not match "pin".
constexpr std::array<std::string_view, 9> exact_names{
    "pin", "token", "atm_pin", "pin_code", "passcode", "phone_passcode", "totp_secret", "twofa_secret",
    "two_factor_secret",
};

char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` lower-cased in ASCII equals `lower`.
bool equals_lower(std::string_view text, std::string_view lower) noexcept {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (ascii_lower(text[i]) != lower[i]) return false;
    return true;
}

template <class J>
void strip(J& root) {
    std::vector<J*> stack{&root};
    while (!stack.empty()) {
        J* v = stack.back();
        stack.pop_back();
        if (v->is_object()) {
            for (auto it = v->begin(); it != v->end();) {
                if (is_sensitive_key(it.key())) {
                    it = v->erase(it);
                } else {
                    // The pointer survives later erases: in OJson, whose objects are vectors, an
                    // erase shifts only the members behind it, and those have not been pushed yet.
                    if (it->is_structured()) stack.push_back(&*it);
                    ++it;
                }
            }
        } else if (v->is_array()) {
            for (J& e : *v)
                if (e.is_structured()) stack.push_back(&e);
        }
    }
}

}  // namespace

bool is_sensitive_key(std::string_view name) noexcept {
    for (std::string_view n : exact_names)
        if (equals_lower(name, n)) return true;
    if (name.size() >= 5 && equals_lower(name.substr(name.size() - 5), "_hash")) return true;
    if (name.size() >= 7 && equals_lower(name.substr(name.size() - 7), "_secret")) return true;
    constexpr std::string_view password = "password";
    // Adding on the left avoids an unsigned underflow for names shorter than the word.
    // "newPasswordHint" matches at i = 3.
    for (std::size_t i = 0; i + password.size() <= name.size(); ++i)
        if (equals_lower(name.substr(i, password.size()), password)) return true;
    return false;
}

void strip_sensitive_fields(Json& value) { strip(value); }
void strip_sensitive_fields(OJson& value) { strip(value); }

}  // namespace korvi::base
