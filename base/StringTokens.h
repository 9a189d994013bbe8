#pragma once

#include <string>
#include <vector>

namespace Util {

// Splits `text` into the maximal runs free of any character of `delimiters`; empty runs are
// never produced. Returns the number of tokens.
template <typename String>
int tokenizeStr(std::vector<String> &tokens, const String &text, const String &delimiters)
{
    tokens.clear();
    typename String::size_type start = text.find_first_not_of(delimiters);
    while (start != String::npos) {
        const typename String::size_type end = text.find_first_of(delimiters, start);
        tokens.push_back(text.substr(start, end == String::npos ? String::npos : end - start));
        start = end == String::npos ? String::npos : text.find_first_not_of(delimiters, end);
    }
    return static_cast<int>(tokens.size());
}

} // namespace Util
