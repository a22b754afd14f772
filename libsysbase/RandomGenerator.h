#pragma once
// Random version-4 UUID texts: the source of every session id, and the
// normalisation of ids that clients send back.

#include <string>

namespace utils {

class RandomGenerator {
public:
    RandomGenerator() = default;
    virtual ~RandomGenerator();

    // 36 lower-case characters, xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx with y
    // one of 8, 9, a, b. Throws utils::AppException when the operating
    // system gives no random bytes: no id is ever made of unset bytes.
    std::string generate();
    // The canonical text of a UUID given in either letter case, with or
    // without dashes, optionally in braces. A text that is no UUID gives
    // the all-zero UUID, which no generated id can equal.
    std::string generate(const std::string& text);
};

}  // namespace utils
