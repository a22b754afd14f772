#pragma once
// The array references (drive groups) that make up one span of a virtual
// drive, collected while a configuration is walked.

#include <string>
#include <vector>

namespace utils {

class SpanHolder {
public:
    SpanHolder();
    ~SpanHolder();

    // Newest first; a reference already present is added again.
    void addArrayRef(unsigned short ref);
    unsigned int getArrayCount() const;
    std::vector<unsigned short> getArrayRefs() const;
    // The smallest reference; 0 for an empty list.
    unsigned short getDriveGroupId() const;
    std::string getRaidLevel() const;

private:
    std::vector<unsigned short> m_arrayRefs;
};

}  // namespace utils
