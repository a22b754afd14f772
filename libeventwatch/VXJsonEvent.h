#pragma once
// The command library's own view of one older-generation event: the
// wrapper's status, flags and ids, and the decoder's parameter list.

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"

namespace plugins {

class VXJsonEvent {
public:
    VXJsonEvent();
    virtual ~VXJsonEvent();

    // properties receives the wrapper's members; parameterList is replaced
    // by the decoder's parameters.
    void getVXJsonEvent(const _VX_EVENT_DETAIL_T& event, json::Object& properties, json::Array& parameterList,
                        const _COMMAND_HELPER_INFO* commands);
};

}  // namespace plugins
