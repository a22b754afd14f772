/*
 * Keeps references in reverse order of adding and works out the group id on demand: adding 3, 1, 2
 * gives the list 2, 1, 3 and the id 1.
 */
#include "libsysbase/SpanHolder.h"

#include <algorithm>

namespace utils {

SpanHolder::SpanHolder() = default;

SpanHolder::~SpanHolder() = default;

void SpanHolder::addArrayRef(unsigned short ref) { m_arrayRefs.insert(m_arrayRefs.begin(), ref); }

unsigned int SpanHolder::getArrayCount() const { return static_cast<unsigned int>(m_arrayRefs.size()); }

std::vector<unsigned short> SpanHolder::getArrayRefs() const { return m_arrayRefs; }

unsigned short SpanHolder::getDriveGroupId() const
{
    // min_element gives end() for an empty list, which must not be dereferenced.
    if (m_arrayRefs.empty()) return 0;
    return *std::min_element(m_arrayRefs.begin(), m_arrayRefs.end());
}

std::string SpanHolder::getRaidLevel() const { return "1"; }

}  // namespace utils
