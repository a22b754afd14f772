#pragma once
// The command layer's own result codes. Every other non-zero status a slot
// returns is the command library's or the firmware's, passed through.

enum LayerStatus : int {
    LAYER_OK = 0,
    LAYER_NOT_IN_LIST = 12,
    LAYER_NO_REPOSITORY = 1025,
    LAYER_NO_LIBRARY = 1026,
    LAYER_NO_ENTRY = 1027,
    LAYER_BAD_CONTROLLER = 1028,
    LAYER_NULL_ARGUMENT = 1030,
    LAYER_MUTEX_CREATE = 1032,
    LAYER_LOCK = 1033,
    LAYER_UNLOCK = 1034,
    LAYER_MUTEX_DESTROY = 1035,
    LAYER_UNKNOWN_REGISTRATION = 1037,
    LAYER_NO_CALLBACK = 1038,
    LAYER_EMPTY_LIST = 1040,
    LAYER_NO_CACHE = 1041,
    LAYER_NO_GROW = 1042,
    LAYER_NOT_FOUND = 1043,
    LAYER_NO_MEMORY = 1044,
    LAYER_NULL_FREE = 1045,
    LAYER_NEEDS_DCMD = 1046,
    LAYER_MISSING_ARGUMENT = 1047,
    LAYER_NO_CONTROLLER = 1049,
    LAYER_NO_OWN_LIBRARY = 2047,
    LAYER_NOT_AVAILABLE = 2048,
    // The disk read carries no partition table: an answer, not a failure.
    LAYER_NO_DISK_LABEL = 2049,
    // A write held back on its thread (utils::WithheldWrites): nothing was sent.
    LAYER_WRITE_WITHHELD = 2050
};

namespace ctlstore {

// The firmware's answer to a write it took that is in force after the
// controller's next start (a personality or a profile chosen, UNMAP): done.
constexpr int FIRMWARE_DONE_AFTER_RESTART = 116;

// The whole reads of a two-step list (its size first, then all of it), in
// either generation: an event between two reads can change the list, and
// it is read again at its new size, this many times at most.
constexpr int LIST_READS = 4;

}  // namespace ctlstore
