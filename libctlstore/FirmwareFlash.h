#pragma once
// The four steps of a firmware flash by DCMD frames: open (announcing the
// image size), download in chunks, flash, and close after a failure. They
// are exported functions of the library, not slots, and take the server
// number rather than the server's name.

#include <cstdint>

extern "C" {
int openFwFlashDcmd(uint32_t controllerId, const void* image, uint32_t imageSize, uint8_t flashOption,
                    uint8_t imageKind, int serverNumber, const char* session);
int downloadFwFlashDcmd(uint32_t controllerId, const void* image, uint32_t imageSize, uint8_t flashOption,
                        uint8_t imageKind, int serverNumber, const char* session);
int flashFwFlashDcmd(uint32_t controllerId, uint8_t flashOption, int serverNumber, const char* session);
int closeFwFlashDcmd(uint32_t controllerId, int serverNumber, const char* session);
}
