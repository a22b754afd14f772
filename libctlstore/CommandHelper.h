/*
 * Defines the binary contract between the controller command layer and the storage plugins: two
 * tables of function pointers, the parameter blocks passed through them and the event callback
 * types. A plugin gets a table from an entry point, checks it for null and calls through a member;
 * the server id and session travel as arguments in the older table and inside the shared block for
 * most Gen8 slots. Each slot list is expanded three times, for pointer types, table members and
 * position checks, so that order must stay. A call finds its slot by offset alone, so both sides
 * must be built from the same lists.
 */
#ifndef LIBCTLSTORE_COMMANDHELPER_H
#define LIBCTLSTORE_COMMANDHELPER_H
/*
 * The two command tables of the controller command layer, as the layer
 * fills them and the storage plugins call them: _COMMAND_HELPER_INFO for
 * the older controller generation (232 slots) and _COMMAND_HELPER_INFO_8
 * for Gen8 (182 slots). Both are plain C structures of function pointers
 * whose member order is the slot order; the slot number of every member is
 * checked at compile time, so a slot cannot drift.
 *
 * Each slot is written once, in the slot lists below, as
 *     X(slot, name, result type, (arguments))
 * and the lists produce the pointer type <name>_fn and the table member.
 *
 * Conventions of the older table: the first argument is the controller
 * index that slot 0 lists, the last two the caller's server id text and
 * session text (a few slots order them differently); the result is a
 * 16-bit status widened to int, 0 on success. Gen8 command slots take the
 * caller's parameter block first. Lists that a slot allocates are released
 * with the table's paired free slot.
 *
 * Records that a slot reads or fills are named by their C tags. Those with
 * a known layout are complete in libctlstore/Records.h; the others stay
 * incomplete here and are passed through by pointer only.
 *
 * The header is valid C (C11) and C++.
 */

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include "libctlstore/Records.h"
/* Wraps the C++ keyword so that the checks below are written once for both languages. A condition
   may hold offsetof(type, member), because a comma inside parentheses does not split a macro
   argument; a comma outside them would. The includes stand above the extern "C" block on purpose:
   C++ standard headers may declare templates, which cannot have C linkage. */
#define ZALTRA_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
/* C11 spells the keyword differently but takes the same two arguments, and the text must be a
   string literal in both languages. C units include stdbool.h because slots 219 and 221 of the
   older table return their answer through a bool pointer. They do not include Records.h, so in C
   the record tags below stay incomplete unless the unit completes them itself. */
#define ZALTRA_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Firmware and library records named by the slots. */
struct _QX_CTRL_INFO;
/* Filled by slot 3 and taken back as const by slot 5, which carries the whole record and not a
   single property. A caller that starts from slot 3's answer keeps the values it does not mean to
   change. The tags have to be declared here at file scope: in C, a struct first named inside a
   parameter list is a separate type local to that prototype, and no caller's pointer would match
   it. */
struct _QX_CTRL_PROP;
/* Filled by slot 19 through a single pointer, so the caller owns the memory. The neighbouring
   slots 20 and 21 hand over their data as void pointers, where the compiler accepts a pointer to
   any object; here it can tell a wrong record apart. */
struct _QX_MFC_DEFAULTS;
/* Filled by two slots with identical signatures, 73 and 110. Because the pointer types match in
   shape, the compiler cannot notice when one is called in place of the other; the member name is
   the one thing that tells them apart. */
struct _QX_PD_INFO;
/* Filled by slot 74 for one drive, chosen by controller index and device id. It is a separate call
   from slot 73, so progress and drive information read one after the other can describe two
   different moments. */
struct _QX_PD_PROGRESS;
/* An input record, const in every slot that takes it: 83, 84, 95 and 106. Slots 83, 84 and 95 want
   the 16-bit device id beside it, so the caller must keep the two in step. Slot 95 takes two pairs
   in the order source id, source, destination id, destination; both halves have the same types, so
   swapped pairs still compile. */
struct _QX_PD_REF;
/* Filled by slot 111 in memory the caller provides. That needs the complete type, since sizeof
   does not work on a tag that is only declared. Slot 118 also answers with a list of logical
   drives, but in another record type and through a pointer to a pointer. */
struct _QX_LD_LIST;
/* Filled by slot 112, whose target id is 8 bits wide. A wider value is cut down silently on the
   way in: 256 arrives as 0 and 257 as 1, so the call would ask about a different drive. Check the
   range before calling. */
struct _QX_LD_INFO;
/* Filled by slot 113, which takes the target id as 16 bits although slot 112 takes 8. The width
   differs from slot to slot across the logical drive group (123, 124, 144, 145, 218 and 219 are
   also 16 bits), so look at the list entry before storing or narrowing an id. */
struct _QX_LD_PROGRESS;
/* Handed out through a pointer to a pointer by slots 118 and 138, so the caller passes the address
   of its own pointer. A list from slot 118 goes back through slot 119 and one from slot 138
   through slot 140. Slot 139 also takes the address of the pointer, although its name says it sets
   the list; passing the list itself does not match its type. */
struct _QX_LD_TARGETID_LIST;
/* Filled by slot 120, which breaks the table's usual order: the output pointer comes first and the
   controller index second. A caller copied from a neighbouring slot, with the controller index
   first, does not match this signature. */
struct _VX_LD_OF_PD_T;
/* Travels both ways. Slots 165 and 172 hand a record out through a pointer to a pointer, and slot
   167 reads one as const. Each source has its own release slot, 166 for 165 and 173 for 172. Both
   take a plain void pointer, so the compiler cannot see a record going to the wrong one; the
   caller has to remember where it came from. */
struct _QX_CONFIG_DATA;
/* Filled by slot 30. The slots next to it, 31 to 33, return their data through void pointers, so
   this is the one output in that group whose type the compiler compares with the argument. */
struct _QX_SAS_CONNECTORS;
/* Filled by slot 146 in the caller's memory. The extended variant in slot 147 differs in ownership
   as well as in content: it hands out a list through a pointer to a pointer, and that list is
   released with slot 148. Moving a caller from one to the other therefore also means adding the
   release. */
struct _QX_ENCL_LIST;
/* Filled by slot 154. Status, capacity and design data come from three separate slots, 154 to 156,
   with no call that reads them together, so a caller that combines them must accept that a value
   may have changed between two calls. */
struct _QX_BBU_STATUS;
/* Filled by slot 155. The signature has the same shape as those of slots 154 and 156 and differs
   only in the record type, which is what lets the compiler reject a record passed to the wrong
   slot of the three. */
struct _QX_BBU_CAPACITY_INFO;
/* Filled by slot 156 in memory the caller provides. In a C unit that has nothing but this
   declaration, the record can be pointed to but not created, so such a unit can only pass on a
   pointer it was given. */
struct _QX_BBU_DESIGN_INFO;
/* Handed out by slot 161 through a pointer to a pointer and released with slot 162. This is unlike
   the three battery records above, which the caller owns and which need no release call. */
struct _QX_BBU_MODE_LIST;
/* Handed out by slot 50 and released with slot 68. The pair is easy to miss because eighteen slots
   lie between the two and the release slot takes a void pointer, so neither the position nor the
   type leads a reader from one to the other. */
struct _QX_FLASH_COMP_INFO;
/* Passed to slot 197 together with the controller index, the server id and the session. The
   pointer is not const, so a caller that needs the event unchanged afterwards should not rely on
   the signature to promise it. */
struct _QX_EVT_DETAIL;
/* The event record of the older callback, passed by pointer. It is a different type from the
   record of slot 197, so an event received in a callback cannot be handed to that slot as it is. */
struct _VX_EVENT_DETAIL_T;
/* Passed by value to the Gen8 callback, unlike the older event record. An incomplete tag is enough
   to declare the callback's pointer type, but defining or calling such a function needs the
   complete record. */
struct _VX8_AEN_CALLBACK_DETAIL;
/* Also passed by value. The size and layout of this record and of the one above decide how the
   callback's arguments are placed, so a member added on one side only would make the callback read
   its arguments, the server name included, from the wrong places. */
struct _VX8_CB_PARAMS;
/* Taken by Gen8 slot 143 beside the parameter block. It is the only record tag that the Gen8 slot
   list names; the other Gen8 slots work with the block, void pointers and plain integers, so the
   compiler offers little help there against passing the wrong data. */
struct _ENCL_CONFIG_T;

/*
 * The block with which the login loads an indirect (remote) server into
 * the command layer and the logout unloads it (slots 195 and 196). Every
 * text ends with a NUL inside its field.
 */
typedef struct _INDIRECT_SERVER_PARAMETERS {
    /* As the widest member it sets the alignment of the whole block to 4 bytes. The last text ends
       at byte 1326, and the size is therefore rounded up to 1328 with two unused bytes at the end.
       Making this field 8 bytes wide would move sessionId from 6 to 10 and stop the build at the
       layout check. */
    int32_t kind;
    /* Occupies bytes 4 and 5. The first text follows at byte 6 without a gap, because char arrays
       need no alignment. Putting this field before kind would add two bytes of padding and move
       sessionId to 8, which the layout check refuses. */
    uint16_t port;
    /* The session comes before the server id here, while the slots take the server id first and
       the session second. Both fields are char arrays of 128, so copying the texts in the slots'
       order compiles and fills the block the wrong way round. */
    char sessionId[128];
    /* Holds up to 127 characters and the NUL. The server id field of the Gen8 parameter block is
       half as long and holds 63, so an id that fits here does not necessarily fit there; bound
       each copy by the size of its own destination. */
    char serverId[128];
    /* Leaves 39 characters beside the NUL. That is exactly an IPv6 address written in full, eight
       groups of four digits with seven colons (32 + 7 = 39). The same address followed by a zone
       name is longer and has to be refused or shortened before the copy. */
    char address[40];
    /* The limit of 255 before the NUL counts bytes, not letters: in UTF-8 a letter outside ASCII
       takes two bytes or more, so a name of 200 letters can already be too long. When a text is
       cut to fit, the last byte must still be the NUL. */
    char userName[256];
    /* Stored inside the block and not behind a pointer, so every copy of the block carries the
       text too. The layout check does not name this offset. Its neighbours only fix the sum:
       userName, this field and providerNamespace share the 768 bytes from 302 to 1070. */
    char password[256];
    /* Has the same size as password, and neither offset is asserted on its own. Swapping the two
       members would therefore still compile, while code built with the earlier order would read
       each text from the other's place. Keep the order, or add both offsets to the check before
       touching these lines. */
    char providerNamespace[256];
    /* The last field, from byte 1070 to 1326. A text that overran it would first fill the two
       padding bytes and then leave the block, so the NUL has to lie within the 256 bytes. */
    char interopNamespace[256];
} _INDIRECT_SERVER_PARAMETERS;

/*
 * The Gen8 caller's parameter block: allocated and zeroed by the caller,
 * filled before each call. The layout is shared with the plugins' error
 * handling, which reads the status copy and the failed-command record.
 */
typedef struct _COMMAND_HELPER_8_PARAMETERS {
    /* Wider than the ids that Gen8 slot 2 returns: that slot writes 16-bit values, which widen
       into this field without loss. When copying the other way, from this field into a 16-bit
       list, the upper half is dropped. */
    uint32_t controllerId;
    /* The one extra id the block has room for. Slots that need further references take them as
       arguments of their own after the block, such as slot 58 with sourceRef and destinationRef.
       Since all these slots share one block layout, the field is there even for a slot that names
       its object in its own arguments. */
    uint32_t secondId;
    /* Not the same as the argument called option that slots such as 17, 76, 95 and 129 take after
       the block. The two are separate storage, so setting one leaves the other as it was. When a
       block is reused, a value left from an earlier call stays here until the caller overwrites
       it. */
    uint8_t option;
    /* 0 reads through the cache, any other value past it; see below. */
    uint8_t bypassCache;
    /* Fills bytes 10 to 31; the number in the name is the offset. The next member is a char array
       and needs no alignment, so without these 22 bytes the compiler would place serverId at 10
       instead of 32. A new one-byte field can be cut from here if the array shrinks by the same
       amount: a byte at 10 leaves 21. */
    uint8_t reserved10[22];
    /* Takes the place of the serverId argument of the older slots. It holds 63 characters and the
       NUL, less than the login block's field of the same name, so the copy needs its own length
       check. The caller fills it before each call, since a reused block still names the server of
       the previous one. */
    char serverId[64];
    /* The counterpart of the session argument in the older table. It has the same 128 bytes as
       sessionId in the login block, so a text that fits there with its NUL also fits here. */
    char session[128];
    /* Sixteen untyped pointers, valid at indexes 0 to 15. The slot that was called decides what an
       entry points to, so a cast must follow that slot's record. Entries start as null because the
       caller zeroes the block. Memory a slot allocated goes back through the table's free slots:
       160 takes the block with a count, 179 a single pointer. Some slots, such as 36 and 146, also
       have a pointer-to-pointer argument of their own for output. */
    void* results[16];
    /* Input 0 at byte 0, input 1 at byte 2, input 2 at byte 4. */
    uint8_t inputs[16];
    /* Raw bytes at offset 368, a multiple of 8. The field has the same size as the login block,
       1328 bytes, but nothing ties the two together, so neither should be sized from the other.
       The structure has no mark that says which call left the copy here; read it right after the
       call it belongs to, before the block is used again. */
    uint8_t statusCopy[1328];
    /* Zero in a freshly cleared block. The field has no separate flag to say that it is set, so
       decide by the slot's return value whether a call failed and use this field only for the
       detail. Reading it on its own in a reused block can report an earlier command. */
    uint16_t failedCommand;
    /* Spells out the gap that alignment would create anyway: failedCommand ends at 1698, and the
       next 64-bit word has to start at a multiple of 8, which is 1704. As a named member the gap
       can be seen and is cleared with the rest of the block. A new field placed here must reduce
       the array by its own size. */
    uint8_t reserved1698[6];
    /* Starts at 1704, which is 213 times 8, so each word is naturally aligned as long as the block
       itself is. The sixteen words take 128 bytes and end at 1832, again a multiple of 8, so no
       padding follows and the field ends where the block ends. */
    uint64_t requestWords[16];
} _COMMAND_HELPER_8_PARAMETERS;

/*
 * A bypassCache value for a read of the controller's live state that an
 * answer shows (its information record): past the cache the first time
 * after the controller's last event, write or list refresh, then from the
 * entry that read refreshed until the next one. Every other read treats it
 * as 1.
 */
#define GEN8_BYPASS_UNTIL_CHANGE 2

/* Follows the fields as a running sum: 6 + 128 = 134, + 128 = 262, + 40 = 302, + 3 * 256 = 1070,
   and a size of 1328 with the end padding. A changed length early in the block shows up in the
   offsets behind it. Equal sums pass, so the check does not notice two neighbours of the same size
   changing places where only their total is fixed, nor a field replaced by another type of the
   same width. */
ZALTRA_STATIC_ASSERT(offsetof(_INDIRECT_SERVER_PARAMETERS, sessionId) == 6 &&
                         offsetof(_INDIRECT_SERVER_PARAMETERS, serverId) == 134 &&
                         offsetof(_INDIRECT_SERVER_PARAMETERS, address) == 262 &&
                         offsetof(_INDIRECT_SERVER_PARAMETERS, userName) == 302 &&
                         offsetof(_INDIRECT_SERVER_PARAMETERS, interopNamespace) == 1070 &&
                         sizeof(_INDIRECT_SERVER_PARAMETERS) == 1328,
                     "_INDIRECT_SERVER_PARAMETERS layout");

/* Holds only where a pointer is 8 bytes wide: results starts at 224, and sixteen pointers take it
   to 352. With 4-byte pointers inputs would land at 288 and the build would stop here, so the
   header serves 64-bit builds alone. From there the sum runs 352 + 16 = 368, + 1328 = 1696, + 2 +
   6 = 1704, + 128 = 1832. Any resize inside the block must keep these figures, because the plugins
   read the status fields at them. */
ZALTRA_STATIC_ASSERT(offsetof(_COMMAND_HELPER_8_PARAMETERS, secondId) == 4 &&
                         offsetof(_COMMAND_HELPER_8_PARAMETERS, option) == 8 &&
                         offsetof(_COMMAND_HELPER_8_PARAMETERS, bypassCache) == 9 &&
                         offsetof(_COMMAND_HELPER_8_PARAMETERS, serverId) == 32 &&
                         offsetof(_COMMAND_HELPER_8_PARAMETERS, session) == 96 &&
                         offsetof(_COMMAND_HELPER_8_PARAMETERS, results) == 224 &&
                         offsetof(_COMMAND_HELPER_8_PARAMETERS, inputs) == 352 &&
                         offsetof(_COMMAND_HELPER_8_PARAMETERS, statusCopy) == 368 &&
                         offsetof(_COMMAND_HELPER_8_PARAMETERS, failedCommand) == 1696 &&
                         offsetof(_COMMAND_HELPER_8_PARAMETERS, requestWords) == 1704 &&
                         sizeof(_COMMAND_HELPER_8_PARAMETERS) == 1832,
                     "_COMMAND_HELPER_8_PARAMETERS layout");

/* Event clients registered through slot 190 (older) and Gen8 slot 139.
 * An older client's flag is EVENT_AS_RAISED for an event as its controller
 * raised it, and EVENT_GAP_END for the newest of a run of events its
 * controller's lane dropped (the controller held past the lane's most):
 * the controller has been read whole then, and the run is every event of
 * the controller after the last one the client was called with, up to this
 * one, which the client takes from the controller's own log if it keeps
 * them. */
enum { EVENT_AS_RAISED = 0, EVENT_GAP_END = 1 };
/* The callback gets no context pointer, so a client has to find its own state from the server name
   and the event. For a gap it must remember the last event it handled for each controller: if that
   was 100 and the next call brings 140 with EVENT_GAP_END, the run is 101 to 140, and handling
   just the event passed in would lose 101 to 139. Registration takes the function with a server
   name, but slot 191 removes it by a 16-bit registration id and not by the function pointer. */
typedef int (*EventCallback_fn)(struct _VX_EVENT_DETAIL_T* event, const char* serverName, int refresh,
                                unsigned char flag);
/* Both records arrive as copies, so changing them inside the callback has no effect on the
   caller's originals; pointers inside a record, if it has some, are still shared. The flag has the
   same type as in the older callback, but the EVENT_ values above are described for the older
   client alone, so do not apply them here. The order differs too: two records come before the
   server name and there is no refresh argument, so one function cannot serve both tables. */
typedef int (*Gen8EventCallback_fn)(struct _VX8_AEN_CALLBACK_DETAIL detail, struct _VX8_CB_PARAMS params,
                                    const char* serverName, unsigned char flag);

/* Argument groups that many slots share. */
#define ZALTRA_ARGS_SRV const char *serverId, const char *session
/* The block carries the controller id, server id and session, so slots that take it need none of
   these as arguments. The slots without it are 1, 2, 3, 12, 13, 139, 158, 159, 161, 162, 163 and
   179 to 181; of these, 1, 161 and 163 take the server id and session directly. Further arguments
   of a slot follow the block. The macro only shortens the lists: a plugin sees an ordinary
   parameter named params. */
#define ZALTRA_ARGS_P8 _COMMAND_HELPER_8_PARAMETERS* params
/* Stops before the server arguments so that a slot can put its own parameters in between, as slot
   85 does with seconds; each user adds ZALTRA_ARGS_SRV itself. Slots 107 and 151 write the
   parameters out. For slot 107 this matters, because its device id is 8 bits wide and not 16:
   device 300 would arrive there as 44 (300 - 256). */
#define ZALTRA_ARGS_PD uint32_t controllerId, uint16_t deviceId
/* A complete argument list of five parameters, server id and session included, so nothing should
   follow it. Slots 79 and 82 also take a sequence number but have one more input before the server
   arguments, and therefore build on ZALTRA_ARGS_PD. The nested ZALTRA_ARGS_SRV is expanded when
   the preprocessor scans the result again. An edit here changes the type of every slot that uses
   the macro, 78, 80, 81 and 87 to 94 among them, and the position checks do not see it, since all
   the pointers keep their size. */
#define ZALTRA_ARGS_PDSEQ uint32_t controllerId, uint16_t deviceId, uint16_t sequenceNumber, ZALTRA_ARGS_SRV

/* Slots of _COMMAND_HELPER_INFO, in slot order. */
#define ZALTRA_COMMAND_HELPER_SLOTS(X)                                                                                \
    X(0, getControllersList, int, (uint16_t * indexes, uint8_t * count, ZALTRA_ARGS_SRV))                             \
    X(1, getControllerGenName, int, (uint32_t controllerId, char* kind, ZALTRA_ARGS_SRV))                             \
    X(2, getControllerInfo, int, (uint32_t controllerId, struct _QX_CTRL_INFO * out, ZALTRA_ARGS_SRV))                \
    X(3, getControllerProp, int, (uint32_t controllerId, struct _QX_CTRL_PROP * out, ZALTRA_ARGS_SRV))                \
    X(4, getControllerExtProp, int, (uint32_t controllerId, void* out128, ZALTRA_ARGS_SRV))                           \
    X(5, modifyControllerProp, int,                                                                                   \
      (uint32_t controllerId, const struct _QX_CTRL_PROP* props, uint16_t word, ZALTRA_ARGS_SRV))                     \
    X(6, modifyControllerExtProp, int, (uint32_t controllerId, const void* props128, uint16_t word, ZALTRA_ARGS_SRV)) \
    X(7, getControllerTime, int, (uint32_t controllerId, void* out8, ZALTRA_ARGS_SRV))                                \
    X(8, getCurrentControllerTime, int, (uint32_t controllerId, void* out8, ZALTRA_ARGS_SRV))                         \
    X(9, setControllerTime, int, (uint32_t controllerId, const void* time8, ZALTRA_ARGS_SRV))                         \
    X(10, getControllerPersonalityInfo, int, (uint32_t controllerId, void* out24, ZALTRA_ARGS_SRV))                   \
    X(11, testAlarm, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                                                   \
    X(12, silenceAlarm, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                                                \
    X(13, enableAlarm, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                                                 \
    X(14, disableAlarm, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                                                \
    X(15, getAlarmState, int, (uint32_t controllerId, uint8_t * state, ZALTRA_ARGS_SRV))                              \
    X(16, getPCIInfo, int, (uint32_t controllerId, void* out112, ZALTRA_ARGS_SRV))                                    \
    X(17, getControllerPCIOEMInfo, int, (uint32_t controllerId, void* out18, ZALTRA_ARGS_SRV))                        \
    X(18, getControllerBIOSData, int, (uint32_t controllerId, void* out64, ZALTRA_ARGS_SRV))                          \
    X(19, getMfcDefaults, int, (uint32_t controllerId, struct _QX_MFC_DEFAULTS * out, ZALTRA_ARGS_SRV))               \
    X(20, getMfcMfg2, int, (uint32_t controllerId, void* out32, ZALTRA_ARGS_SRV))                                     \
    X(21, getControllerMFCMFG, int, (uint32_t controllerId, void* out32, uint8_t page, ZALTRA_ARGS_SRV))              \
    X(22, reserved22, int, (void))                                                                                    \
    X(23, getControllerLockKey, int, (uint32_t controllerId, void* out256, ZALTRA_ARGS_SRV))                          \
    X(24, reserved24, int, (void))                                                                                    \
    X(25, reserved25, int, (void))                                                                                    \
    X(26, reserved26, int, (void))                                                                                    \
    X(27, reserved27, int, (void))                                                                                    \
    X(28, reserved28, int, (void))                                                                                    \
    X(29, reserved29, int, (void))                                                                                    \
    X(30, getSASConnectors, int, (uint32_t controllerId, struct _QX_SAS_CONNECTORS * out, ZALTRA_ARGS_SRV))           \
    X(31, getSasPhyList, int, (uint32_t controllerId, void* out392, ZALTRA_ARGS_SRV))                                 \
    X(32, getSasConfigMuxModeList, int, (uint32_t controllerId, void* out5, ZALTRA_ARGS_SRV))                         \
    X(33, getControllerPhyConnectionsInfo, int, (uint32_t controllerId, void* out392, ZALTRA_ARGS_SRV))               \
    X(34, setControllerPhyLinkSpeed, int, (uint32_t controllerId, uint8_t phyId, uint8_t linkSpeed, ZALTRA_ARGS_SRV)) \
    X(35, getPatrolReadProperties, int, (uint32_t controllerId, void* out208, ZALTRA_ARGS_SRV))                       \
    X(36, getPatrolReadPropertiesEXT, int, (uint32_t controllerId, void* out120, ZALTRA_ARGS_SRV))                    \
    X(37, getPatrolReadStatus, int, (uint32_t controllerId, void* out16, ZALTRA_ARGS_SRV))                            \
    X(38, getControllerPatrolReadStatusInfo, int, (uint32_t controllerId, void* out16, ZALTRA_ARGS_SRV))              \
    X(39, setPatrolReadProperties, int, (uint32_t controllerId, const void* props208, ZALTRA_ARGS_SRV))               \
    X(40, setPatrolReadPropertiesEXT, int, (uint32_t controllerId, const void* props120, ZALTRA_ARGS_SRV))            \
    X(41, startPatrolReadOperation, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                                    \
    X(42, stopPatrolReadOperation, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                                     \
    X(43, getCCScheduleProperties, int, (uint32_t controllerId, void* out168, ZALTRA_ARGS_SRV))                       \
    X(44, getCCSchedulePropertiesEXT, int, (uint32_t controllerId, void* out120, ZALTRA_ARGS_SRV))                    \
    X(45, setCCScheduleProperties, int, (uint32_t controllerId, const void* props168, ZALTRA_ARGS_SRV))               \
    X(46, setCCSchedulePropertiesEXT, int, (uint32_t controllerId, const void* props120, ZALTRA_ARGS_SRV))            \
    X(47, getCCScheduleStatus, int, (uint32_t controllerId, void* out16, ZALTRA_ARGS_SRV))                            \
    X(48, flashFirmware, int,                                                                                         \
      (uint32_t controllerId, const void* image, uint32_t imageSize, uint8_t flashOption, uint8_t imageKind,          \
       ZALTRA_ARGS_SRV))                                                                                              \
    X(49, flashFirmwareUsingDCMD, int,                                                                                \
      (uint32_t controllerId, const void* image, uint32_t imageSize, uint8_t flashOption, uint8_t imageKind,          \
       ZALTRA_ARGS_SRV))                                                                                              \
    X(50, getImageComponentInfo, int,                                                                                 \
      (uint32_t controllerId, struct _QX_FLASH_COMP_INFO * *list, uint8_t selector, ZALTRA_ARGS_SRV))                 \
    X(51, resetController, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                                             \
    X(52, enablePerfInfo, int, (uint32_t controllerId, uint16_t mode, uint16_t value, ZALTRA_ARGS_SRV))               \
    X(53, getKeyIDForDevice, int,                                                                                     \
      (uint32_t controllerId, uint8_t keySelector, uint16_t deviceId, void* out256, ZALTRA_ARGS_SRV))                 \
    X(54, getControllerSuggestedScurityKey, int, (uint32_t controllerId, void* out32, ZALTRA_ARGS_SRV))               \
    X(55, createKeyController, int,                                                                                   \
      (uint32_t controllerId, const void* record364, uint8_t mailboxValue, uint8_t select0A, uint8_t select04,        \
       uint8_t select10, ZALTRA_ARGS_SRV))                                                                            \
    X(56, changeKeyController, int, (uint32_t controllerId, const void* record104, ZALTRA_ARGS_SRV))                  \
    X(57, authenticateKeyController, int, (uint32_t controllerId, const void* record36, ZALTRA_ARGS_SRV))             \
    X(58, deleteKeyController, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                                         \
    X(59, getPinnedCacheList, int, (uint32_t controllerId, void* out8, ZALTRA_ARGS_SRV))                              \
    X(60, discardPinnedCache, int, (uint32_t controllerId, uint8_t targetId, ZALTRA_ARGS_SRV))                        \
    X(61, getControllerAutoConfig, int,                                                                               \
      (uint32_t controllerId, void* out16, ZALTRA_ARGS_SRV, uint32_t modeGiven, uint8_t behaviorMode, uint32_t flagA, \
       uint32_t flagB))                                                                                               \
    X(62, setControllerPersonalityInfo, int, (uint32_t controllerId, uint16_t personality, ZALTRA_ARGS_SRV))          \
    X(63, getControllerProfileInfo, int, (uint32_t controllerId, void** list, ZALTRA_ARGS_SRV))                       \
    X(64, freeControllerProfileInfo, int, (void* list))                                                               \
    X(65, setControllerBehaviorMode, int, (uint32_t controllerId, const void* record16, ZALTRA_ARGS_SRV))             \
    X(66, getControllerPersonalityModeSupportedParams, int,                                                           \
      (uint32_t controllerId, void* out16, ZALTRA_ARGS_SRV, uint8_t behaviorMode, uint32_t flag))                     \
    X(67, setControllerProfileInfo, int,                                                                              \
      (uint32_t controllerId, ZALTRA_ARGS_SRV, uint16_t personality, uint16_t profileId))                             \
    X(68, freeImageCompListMem, int, (void* list))                                                                    \
    X(69, setControllerFactoryRepurpose, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                               \
    X(70, getVPDData, int, (uint32_t controllerId, void* out256, uint8_t page, ZALTRA_ARGS_SRV))                      \
    X(71, getPhysicalDevicesList, int, (uint32_t controllerId, void** list, ZALTRA_ARGS_SRV))                         \
    X(72, freePhysicalDevicesListMem, int, (void* list))                                                              \
    X(73, getPhysicalDeviceInfo, int, (ZALTRA_ARGS_PD, struct _QX_PD_INFO * out, ZALTRA_ARGS_SRV))                    \
    X(74, getPhysicalDeviceProgress, int, (ZALTRA_ARGS_PD, struct _QX_PD_PROGRESS * out, ZALTRA_ARGS_SRV))            \
    X(75, getPhysicalDeviceSerialNumber, int,                                                                         \
      (ZALTRA_ARGS_PD, uint16_t driveKind, char* out, uint32_t outLength, ZALTRA_ARGS_SRV))                           \
    X(76, getPhysicalDeviceTemperature, int, (ZALTRA_ARGS_PD, void* record, ZALTRA_ARGS_SRV))                         \
    X(77, getPdSMARTInfo, int, (ZALTRA_ARGS_PD, void* out32, ZALTRA_ARGS_SRV))                                        \
    X(78, makeGlobalHotSpare, int, (ZALTRA_ARGS_PDSEQ))                                                               \
    X(79, makeDedicatedHotSpare, int,                                                                                 \
      (ZALTRA_ARGS_PD, uint16_t sequenceNumber, uint8_t arrayCount, const uint16_t* arrayRefs, ZALTRA_ARGS_SRV))      \
    X(80, removeHotSpare, int, (ZALTRA_ARGS_PDSEQ))                                                                   \
    X(81, secureJBOD, int, (ZALTRA_ARGS_PDSEQ))                                                                       \
    X(82, setPDState, int, (ZALTRA_ARGS_PD, uint16_t sequenceNumber, uint16_t newState, ZALTRA_ARGS_SRV))             \
    X(83, replaceMissingPhysicalDevice, int,                                                                          \
      (uint32_t controllerId, const struct _QX_PD_REF* ref, uint16_t deviceId, uint16_t arrayRef, uint8_t row,        \
       ZALTRA_ARGS_SRV))                                                                                              \
    X(84, markPhysicalDeviceMissing, int,                                                                             \
      (uint32_t controllerId, const struct _QX_PD_REF* ref, uint16_t deviceId, uint16_t sequenceNumber,               \
       ZALTRA_ARGS_SRV))                                                                                              \
    X(85, startPhysicalDeviceLocate, int, (ZALTRA_ARGS_PD, uint16_t seconds, ZALTRA_ARGS_SRV))                        \
    X(86, stopPhysicalDeviceLocate, int, (ZALTRA_ARGS_PD, ZALTRA_ARGS_SRV))                                           \
    X(87, preparePhysicalDeviceRemoval, int, (ZALTRA_ARGS_PDSEQ))                                                     \
    X(88, undoPhysicalDeviceRemoval, int, (ZALTRA_ARGS_PDSEQ))                                                        \
    X(89, startPDClear, int, (ZALTRA_ARGS_PDSEQ))                                                                     \
    X(90, stopPDClear, int, (ZALTRA_ARGS_PDSEQ))                                                                      \
    X(91, startRebuild, int, (ZALTRA_ARGS_PDSEQ))                                                                     \
    X(92, stopRebuild, int, (ZALTRA_ARGS_PDSEQ))                                                                      \
    X(93, pauseRebuild, int, (ZALTRA_ARGS_PDSEQ))                                                                     \
    X(94, resumeRebuild, int, (ZALTRA_ARGS_PDSEQ))                                                                    \
    X(95, startCopyback, int,                                                                                         \
      (uint32_t controllerId, uint16_t sourceId, const struct _QX_PD_REF* source, uint16_t destinationId,             \
       const struct _QX_PD_REF* destination, ZALTRA_ARGS_SRV))                                                        \
    X(96, stopCopyback, int, (ZALTRA_ARGS_PDSEQ))                                                                     \
    X(97, pauseCopyback, int, (ZALTRA_ARGS_PDSEQ))                                                                    \
    X(98, resumeCopyback, int, (ZALTRA_ARGS_PDSEQ))                                                                   \
    X(99, startPhysicalDeviceErase, int, (ZALTRA_ARGS_PD, uint8_t eraseMode, ZALTRA_ARGS_SRV))                        \
    X(100, stopPhysicalDeviceErase, int, (ZALTRA_ARGS_PDSEQ))                                                         \
    X(101, startPhysicalDeviceEraseReprovision, int, (ZALTRA_ARGS_PDSEQ))                                             \
    X(102, startPhysicalDeviceEraseRecovery, int, (ZALTRA_ARGS_PDSEQ))                                                \
    X(103, suspendPatrolReadOperation, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                                 \
    X(104, resumePatrolReadOperation, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                                  \
    X(105, formatPD, int, (ZALTRA_ARGS_PD, ZALTRA_ARGS_SRV))                                                          \
    X(106, convertPDToEPD, int, (uint32_t controllerId, const struct _QX_PD_REF* ref, ZALTRA_ARGS_SRV))               \
    X(107, getPDDistributionForPD, int, (uint32_t controllerId, uint8_t deviceId, void* out10804, ZALTRA_ARGS_SRV))   \
    X(108, startPhysicalDeviceSanitize, int, (ZALTRA_ARGS_PD, uint8_t sanitizeBits, uint8_t ause, ZALTRA_ARGS_SRV))   \
    X(109, startPhysicalDeviceSanitizeExt, int,                                                                       \
      (ZALTRA_ARGS_PD, uint8_t sanitizeBits, uint8_t overwriteCount, uint8_t invert, uint8_t ause, ZALTRA_ARGS_SRV))  \
    X(110, getPDInfoForVolatileData, int, (ZALTRA_ARGS_PD, struct _QX_PD_INFO * out, ZALTRA_ARGS_SRV))                \
    X(111, getLogicalDriveList, int, (uint32_t controllerId, struct _QX_LD_LIST * out, ZALTRA_ARGS_SRV))              \
    X(112, getLogicalDriveInfo, int,                                                                                  \
      (uint32_t controllerId, uint8_t targetId, struct _QX_LD_INFO * out, ZALTRA_ARGS_SRV))                           \
    X(113, getLogicalDriveProgress, int,                                                                              \
      (uint32_t controllerId, uint16_t targetId, struct _QX_LD_PROGRESS * out, ZALTRA_ARGS_SRV))                      \
    X(114, deleteLogicalDrive, int, (uint32_t controllerId, uint8_t targetId, uint8_t purgeCache, ZALTRA_ARGS_SRV))   \
    X(115, getLDDistribution, int, (uint32_t controllerId, void* out10804, ZALTRA_ARGS_SRV))                          \
    X(116, getLDDistributionForLD, int, (uint32_t controllerId, uint8_t targetId, void* out10804, ZALTRA_ARGS_SRV))   \
    X(117, getPartitionInfo, int,                                                                                     \
      (uint32_t controllerId, uint8_t targetId, uint8_t selector, void* out14344, ZALTRA_ARGS_SRV))                   \
    X(118, getLDQueryList, int,                                                                                       \
      (uint32_t controllerId, uint8_t selector0, uint8_t selector1, struct _QX_LD_TARGETID_LIST * *list,              \
       ZALTRA_ARGS_SRV))                                                                                              \
    X(119, freeLDQueryListMem, int, (void* list))                                                                     \
    X(120, getLDsofPD, int, (struct _VX_LD_OF_PD_T * out, uint32_t controllerId, uint16_t deviceId, ZALTRA_ARGS_SRV)) \
    X(121, startLogicalDeviceErase, int,                                                                              \
      (uint32_t controllerId, uint8_t targetId, uint8_t eraseMode, uint8_t deleteAfterErase, ZALTRA_ARGS_SRV))        \
    X(122, stopLogicalDeviceErase, int,                                                                               \
      (uint32_t controllerId, uint8_t targetId, uint16_t sequenceNumber, ZALTRA_ARGS_SRV))                            \
    X(123, startLogicalDriveLocate, int,                                                                              \
      (uint32_t controllerId, uint16_t targetId, uint8_t duration, ZALTRA_ARGS_SRV))                                  \
    X(124, stopLogicalDriveLocate, int, (uint32_t controllerId, uint16_t targetId, ZALTRA_ARGS_SRV))                  \
    X(125, startLogicalDriveConsistencyCheck, int,                                                                    \
      (uint32_t controllerId, uint8_t targetId, uint16_t sequenceNumber, ZALTRA_ARGS_SRV))                            \
    X(126, stopLogicalDriveConsistencyCheck, int,                                                                     \
      (uint32_t controllerId, uint8_t targetId, uint16_t sequenceNumber, ZALTRA_ARGS_SRV))                            \
    X(127, pauseLogicalDriveConsistencyCheck, int,                                                                    \
      (uint32_t controllerId, uint8_t targetId, uint16_t sequenceNumber, ZALTRA_ARGS_SRV))                            \
    X(128, resumeLogicalDriveConsistencyCheck, int,                                                                   \
      (uint32_t controllerId, uint8_t targetId, uint16_t sequenceNumber, ZALTRA_ARGS_SRV))                            \
    X(129, startLogicalDriveInitialization, int,                                                                      \
      (uint32_t controllerId, uint8_t targetId, uint16_t sequenceNumber, uint8_t initType, ZALTRA_ARGS_SRV))          \
    X(130, stopLogicalDriveInitialization, int,                                                                       \
      (uint32_t controllerId, uint8_t targetId, uint16_t sequenceNumber, ZALTRA_ARGS_SRV))                            \
    X(131, modifyLogicalDriveSettings, int,                                                                           \
      (uint32_t controllerId, uint8_t targetId, uint16_t sequenceNumber, const void* props32, ZALTRA_ARGS_SRV))       \
    X(132, setLogicalDriveProperties, int, (uint32_t controllerId, const void* props32, ZALTRA_ARGS_SRV))             \
    X(133, removeBlockedAccess, int, (uint32_t controllerId, uint8_t targetId, const void* ldRef, ZALTRA_ARGS_SRV))   \
    X(134, secureJBODDriveGroup, int, (uint32_t controllerId, const void* ldRef, ZALTRA_ARGS_SRV))                    \
    X(135, formatLD, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                                                   \
    X(136, getLdAllVfMap, int, (uint32_t controllerId, void* out32, uint8_t selector, ZALTRA_ARGS_SRV))               \
    X(137, getCacheDetails, int, (uint32_t controllerId, void** out, ZALTRA_ARGS_SRV))                                \
    X(138, getSSCDLDs, int, (uint32_t controllerId, struct _QX_LD_TARGETID_LIST * *list, ZALTRA_ARGS_SRV))            \
    X(139, setSSCDLDs, int, (uint32_t controllerId, struct _QX_LD_TARGETID_LIST * *list, ZALTRA_ARGS_SRV))            \
    X(140, freeSSCDLDsMem, int, (void* list))                                                                         \
    X(141, disableProtection, int, (uint32_t controllerId, const void* ldRef, ZALTRA_ARGS_SRV))                       \
    X(142, setTransportReady, int, (uint32_t controllerId, const void* ldRef, uint8_t flag, ZALTRA_ARGS_SRV))         \
    X(143, clearTransportReady, int, (uint32_t controllerId, const void* ldRef, ZALTRA_ARGS_SRV))                     \
    X(144, setVirtualDriveHidden, int, (uint32_t controllerId, uint16_t targetId, uint8_t flag, ZALTRA_ARGS_SRV))     \
    X(145, clearVirtualDriveHidden, int, (uint32_t controllerId, uint16_t targetId, uint8_t flag, ZALTRA_ARGS_SRV))   \
    X(146, getEnclosureList, int, (uint32_t controllerId, struct _QX_ENCL_LIST * out, ZALTRA_ARGS_SRV))               \
    X(147, getEnclosureListExt, int, (uint32_t controllerId, void** list, ZALTRA_ARGS_SRV))                           \
    X(148, freeEnclosureListExtMem, int, (void* list))                                                                \
    X(149, getEnclosureStatus, int,                                                                                   \
      (uint32_t controllerId, uint16_t enclosureDeviceId, void* out, ZALTRA_ARGS_SRV, uint32_t oemType))              \
    X(150, getEnclosureStatusExt, int,                                                                                \
      (uint32_t controllerId, uint16_t enclosureDeviceId, void* out, ZALTRA_ARGS_SRV, uint32_t oemType))              \
    X(151, getEnclosureDiagPages, int,                                                                                \
      (uint32_t controllerId, uint16_t deviceId, uint8_t pageCode, uint16_t allocationLength, void* out,              \
       ZALTRA_ARGS_SRV))                                                                                              \
    X(152, getEnclSlotDfcDevPowerInfoList, int, (uint32_t controllerId, void** list, ZALTRA_ARGS_SRV))                \
    X(153, setEnclSlotDfcDevPowerOp, int,                                                                             \
      (uint32_t controllerId, uint16_t enclosureId, uint16_t slotIndex, uint8_t operation, ZALTRA_ARGS_SRV))          \
    X(154, getBBUStatus, int, (uint32_t controllerId, struct _QX_BBU_STATUS * out, ZALTRA_ARGS_SRV))                  \
    X(155, getBBUCapacity, int, (uint32_t controllerId, struct _QX_BBU_CAPACITY_INFO * out, ZALTRA_ARGS_SRV))         \
    X(156, getBBUDesignInfo, int, (uint32_t controllerId, struct _QX_BBU_DESIGN_INFO * out, ZALTRA_ARGS_SRV))         \
    X(157, startBBULearn, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                                              \
    X(158, getBBUProperties, int, (uint32_t controllerId, void* out32, ZALTRA_ARGS_SRV))                              \
    X(159, setBBUProperties, int, (uint32_t controllerId, const void* props32, ZALTRA_ARGS_SRV))                      \
    X(160, setBBUSleep, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                                                \
    X(161, getBBUModes, int, (uint32_t controllerId, struct _QX_BBU_MODE_LIST * *list, ZALTRA_ARGS_SRV))              \
    X(162, freeBBUModes, int, (void* list))                                                                           \
    X(163, getBBUVpdInfo, int,                                                                                        \
      (uint32_t controllerId, void* out64, uint8_t selector0, uint8_t selector1, ZALTRA_ARGS_SRV))                    \
    X(164, getBBUTtyState, int, (uint32_t controllerId, uint8_t * state, ZALTRA_ARGS_SRV))                            \
    X(165, getConfigurationData, int, (uint32_t controllerId, struct _QX_CONFIG_DATA * *out, ZALTRA_ARGS_SRV))        \
    X(166, freeConfigurationDataMem, int, (void* record))                                                             \
    X(167, addConfigurationData, int,                                                                                 \
      (uint32_t controllerId, const struct _QX_CONFIG_DATA* configuration, ZALTRA_ARGS_SRV))                          \
    X(168, getConfigurationAllowedOptions, int, (uint32_t controllerId, void* out4, ZALTRA_ARGS_SRV))                 \
    X(169, clearConfiguration, int, (uint32_t controllerId, uint8_t force, ZALTRA_ARGS_SRV))                          \
    X(170, scanForeignConfig, int, (uint32_t controllerId, void* out196, ZALTRA_ARGS_SRV))                            \
    X(171, importForeignConfiguration, int, (uint32_t controllerId, uint8_t index, ZALTRA_ARGS_SRV))                  \
    X(172, readConfigAfterImport, int,                                                                                \
      (uint32_t controllerId, uint8_t index, struct _QX_CONFIG_DATA * *out, ZALTRA_ARGS_SRV))                         \
    X(173, freeReadConfigAfterImportMem, int, (void* record))                                                         \
    X(174, clearForeignConfiguration, int, (uint32_t controllerId, uint8_t index, ZALTRA_ARGS_SRV))                   \
    X(175, performReconstruction, int,                                                                                \
      (uint32_t controllerId, const void* request136, uint8_t option, ZALTRA_ARGS_SRV))                               \
    X(176, getEventInfo, int, (uint32_t controllerId, void* out20, ZALTRA_ARGS_SRV))                                  \
    X(177, getEventList, int,                                                                                         \
      (uint32_t controllerId, uint32_t startSequence, uint32_t filter, uint32_t count, void** list, ZALTRA_ARGS_SRV)) \
    X(178, freeEventListMem, int, (void* list))                                                                       \
    X(179, readTTYLogInfo, int,                                                                                       \
      (uint32_t controllerId, uint16_t length, uint32_t offset, void* buffer, ZALTRA_ARGS_SRV))                       \
    X(180, readPLLogInfo, int,                                                                                        \
      (uint32_t controllerId, uint16_t length, uint32_t offset, void* buffer, ZALTRA_ARGS_SRV))                       \
    X(181, readDEQUEUELogInfo, int, (uint32_t controllerId, void** log, uint32_t* size, ZALTRA_ARGS_SRV))             \
    X(182, freeDEQUEUELogMem, int, (void* log))                                                                       \
    X(183, clearTTYLogInfo, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                                            \
    X(184, ctrlEventClear, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                                             \
    X(185, setRepositoryLogLevel, int, (void))                                                                        \
    X(186, getErrorDesc, const char*, (int status))                                                                   \
    X(187, getRepositoryVersion, int, (char** version))                                                               \
    X(188, getVXVersion, int, (char* out32, int libraryType))                                                         \
    X(189, getDriverVersion, int, (uint32_t controllerId, void* out112, ZALTRA_ARGS_SRV))                             \
    X(190, registerEvtCallback, int, (EventCallback_fn callback, const char* serverName))                             \
    X(191, unRegisterEventCallBack, int, (uint16_t registrationId))                                                   \
    X(192, getDDInfo, int, (uint32_t controllerId, void* out22, ZALTRA_ARGS_SRV))                                     \
    X(193, getSSDInfo, int, (ZALTRA_ARGS_PD, void* out20, ZALTRA_ARGS_SRV))                                           \
    X(194, cleanUp, int, (const char* serverId))                                                                      \
    X(195, loadServer, int, (_INDIRECT_SERVER_PARAMETERS * server))                                                   \
    X(196, unLoadServer, int, (_INDIRECT_SERVER_PARAMETERS * server))                                                 \
    X(197, updateFrequentUsedData, int, (uint32_t controllerId, struct _QX_EVT_DETAIL * event, ZALTRA_ARGS_SRV))      \
    X(198, updateCompleteControllerNode, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                               \
    X(199, updateVolatileData, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                                         \
    X(200, getOpCodeUpdateCounter, int,                                                                               \
      (uint32_t controllerId, uint32_t opcode, uint16_t mailboxWord, uint32_t * counter, ZALTRA_ARGS_SRV))            \
    X(201, setRepositoryCacheMode, void, (uint8_t mode))                                                              \
    X(202, getHostInformation, int, (uint32_t controllerId, void* out64, ZALTRA_ARGS_SRV))                            \
    X(203, getLaneConnections, int, (uint32_t controllerId, void* out392, ZALTRA_ARGS_SRV))                           \
    X(204, getLinkConfig, int, (uint32_t controllerId, void* out, ZALTRA_ARGS_SRV))                                   \
    X(205, setLaneSpeed, int, (uint32_t controllerId, uint8_t laneId, uint8_t laneSpeed, ZALTRA_ARGS_SRV))            \
    X(206, getPDLUNInfo, int, (ZALTRA_ARGS_PD, uint16_t driveKind, uint8_t lun, ZALTRA_ARGS_SRV))                     \
    X(207, getPDLUNReport, int, (ZALTRA_ARGS_PD, uint16_t driveKind, void* unused, ZALTRA_ARGS_SRV, uint8_t* lun))    \
    X(208, getSupportedVPDPageList, int, (ZALTRA_ARGS_PD, void* out32, ZALTRA_ARGS_SRV, uint8_t lun))                 \
    X(209, updateCachedDataInBreathingTime, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                            \
    X(210, getSataProductId, int, (ZALTRA_ARGS_PD, ZALTRA_ARGS_SRV, void* out512))                                    \
    X(211, getSnapDumpProperties, int, (uint32_t controllerId, void* out16, ZALTRA_ARGS_SRV))                         \
    X(212, setSnapDumpProperties, int, (uint32_t controllerId, const void* props16, ZALTRA_ARGS_SRV))                 \
    X(213, readSnapDumpInfo, int, (uint32_t controllerId, void* out, uint32_t length, ZALTRA_ARGS_SRV))               \
    X(214, readSnapDumpData, int,                                                                                     \
      (uint32_t controllerId, void* out, uint8_t dumpNumber, uint32_t offset, uint32_t length, ZALTRA_ARGS_SRV))      \
    X(215, clearSnapDumpData, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                                          \
    X(216, generateOnDemandSnapDumpData, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                               \
    X(217, setRepositoryRetryCounter, void, (uint16_t count))                                                         \
    X(218, getPDsInLD, int, (uint32_t controllerId, uint16_t targetId, void* out516, ZALTRA_ARGS_SRV))                \
    X(219, isOSDrive, int, (uint32_t controllerId, uint16_t targetId, void* unused, bool* out, ZALTRA_ARGS_SRV))      \
    X(220, getNVMeIdentityDetails, int, (ZALTRA_ARGS_PD, void* identity, ZALTRA_ARGS_SRV))                            \
    X(221, isPDHasOS, int, (ZALTRA_ARGS_PD, bool* out, ZALTRA_ARGS_SRV))                                              \
    X(222, getPDLBAData, int,                                                                                         \
      (ZALTRA_ARGS_PD, void* out, uint32_t blockAddress, uint16_t blockCount, uint32_t byteCount, ZALTRA_ARGS_SRV))   \
    X(223, getFailedNVMeDetails, int, (uint32_t controllerId, void** list, ZALTRA_ARGS_SRV))                          \
    X(224, recoverFailedNVMeDrive, int, (uint32_t controllerId, const void* record16, uint8_t flag, ZALTRA_ARGS_SRV)) \
    X(225, getSecurityProtocol, int, (uint32_t controllerId, uint8_t * flags, ZALTRA_ARGS_SRV))                       \
    X(226, getSecurityProtocolDetails, int, (void))                                                                   \
    X(227, getExtenedManPage, int,                                                                                    \
      (uint32_t controllerId, void* out, uint32_t pageLength, uint8_t pageNumber, ZALTRA_ARGS_SRV))                   \
    X(228, getConfigPage, int, (uint32_t controllerId, void* request, uint32_t length, ZALTRA_ARGS_SRV))              \
    X(229, exportCSR, int, (uint32_t controllerId, void* exchange1312, uint32_t unused, ZALTRA_ARGS_SRV))             \
    X(230, manageSlot, int, (uint32_t controllerId, const void* request8, uint32_t unused, ZALTRA_ARGS_SRV))          \
    X(231, importCert, int, (uint32_t controllerId, const void* certificate4104, ZALTRA_ARGS_SRV))

/* Slots of _COMMAND_HELPER_INFO_8, in slot order. */
#define ZALTRA_COMMAND_HELPER_8_SLOTS(X)                                                                              \
    X(0, getGen8ListQuery, int, (ZALTRA_ARGS_P8))                                                                     \
    X(1, isFwCompatibleWithApps, int,                                                                                 \
      (uint32_t controllerId, uint8_t * queryListCompatible, uint8_t * featureError, uint8_t * featureWarning,        \
       ZALTRA_ARGS_SRV))                                                                                              \
    X(2, getGen8ControllersList, int, (void* list, uint16_t* ids, uint8_t* count))                                    \
    X(3, getGen8ControllerMode, int, (uint32_t controllerId, uint32_t * mode))                                        \
    X(4, getGen8ControllerInfo, int, (ZALTRA_ARGS_P8))                                                                \
    X(5, getGen8PhyInfo, int, (ZALTRA_ARGS_P8))                                                                       \
    X(6, getGen8LanesInfo, int, (ZALTRA_ARGS_P8))                                                                     \
    X(7, getGen8ControllerProp, int, (ZALTRA_ARGS_P8))                                                                \
    X(8, setGen8ControllerProp, int, (ZALTRA_ARGS_P8))                                                                \
    X(9, suspendGen8ControllerOperations, int, (ZALTRA_ARGS_P8, uint8_t operation))                                   \
    X(10, resumeGen8ControllerOperations, int, (ZALTRA_ARGS_P8, uint8_t operation))                                   \
    X(11, getGen8ControllerLockKeyId, int, (ZALTRA_ARGS_P8))                                                          \
    X(12, reserved12, int, (void))                                                                                    \
    X(13, reserved13, int, (void))                                                                                    \
    X(14, getGen8ConfigAllowedOps, int, (ZALTRA_ARGS_P8))                                                             \
    X(15, getGen8ConfigurationData, int, (ZALTRA_ARGS_P8))                                                            \
    X(16, addGen8ConfigurationData, int, (ZALTRA_ARGS_P8))                                                            \
    X(17, clearGen8Configuration, int, (ZALTRA_ARGS_P8, uint8_t option))                                              \
    X(18, scanGen8ForeignConfigration, int, (ZALTRA_ARGS_P8))                                                         \
    X(19, readGen8ForeignConfigrationData, int, (ZALTRA_ARGS_P8))                                                     \
    X(20, importGen8ForeignConfigration, int, (ZALTRA_ARGS_P8))                                                       \
    X(21, clearGen8ForeignConfigration, int, (ZALTRA_ARGS_P8))                                                        \
    X(22, getGen8ControllerSnapdumpProperties, int, (ZALTRA_ARGS_P8))                                                 \
    X(23, setGen8ControllerSnapdumpProperties, int, (ZALTRA_ARGS_P8))                                                 \
    X(24, readGen8ControllerSnapdumpInfo, int, (ZALTRA_ARGS_P8))                                                      \
    X(25, readGen8ControllerSnapdumpData, int, (ZALTRA_ARGS_P8))                                                      \
    X(26, clearGen8ControllerSnapdumpData, int, (ZALTRA_ARGS_P8))                                                     \
    X(27, generateGen8OnDemandSnapDumpData, int, (ZALTRA_ARGS_P8))                                                    \
    X(28, generateGen8OnDemandSnapDumpDataWithPF, int, (ZALTRA_ARGS_P8))                                              \
    X(29, prepareGen8OnDemandSnapDumpData, int, (ZALTRA_ARGS_P8))                                                     \
    X(30, makeRTTDumpRequest, int, (ZALTRA_ARGS_P8, uint8_t type, uint32_t length))                                   \
    X(31, setGen8FactoryDefaults, int, (ZALTRA_ARGS_P8))                                                              \
    X(32, getGen8EnergyPackStatus, int, (ZALTRA_ARGS_P8))                                                             \
    X(33, getGen8EnergyPackVPDInfo, int, (ZALTRA_ARGS_P8))                                                            \
    X(34, getGen8EnergyPackProperties, int, (ZALTRA_ARGS_P8))                                                         \
    X(35, getGen8AutoConfigProperties, int, (ZALTRA_ARGS_P8))                                                         \
    X(36, setGen8AutoConfigProperties, int,                                                                           \
      (ZALTRA_ARGS_P8, uint8_t flag, const void* props24, void* data, void** reply, uint32_t dataLength))             \
    X(37, getGen8AutoConfigDriveList, int, (ZALTRA_ARGS_P8, uint8_t queryType, uint32_t qualifier))                   \
    X(38, getGen8AutoAssignProperties, int, (ZALTRA_ARGS_P8))                                                         \
    X(39, setGen8AutoAssignProperties, int,                                                                           \
      (ZALTRA_ARGS_P8, uint8_t flag, const void* props16, void* data, void** reply, uint32_t dataLength))             \
    X(40, getGen8AutoAssignDriveList, int, (ZALTRA_ARGS_P8, uint8_t queryType))                                       \
    X(41, getGen8AutoAssignLogicalDriveList, int, (ZALTRA_ARGS_P8, uint8_t queryType))                                \
    X(42, assignSpareDrive, int, (ZALTRA_ARGS_P8, uint8_t option))                                                    \
    X(43, removeSpareDrive, int, (ZALTRA_ARGS_P8, uint32_t driveRef))                                                 \
    X(44, getConfigSpanList, int, (ZALTRA_ARGS_P8))                                                                   \
    X(45, setGen8DrivesPowerState, int, (ZALTRA_ARGS_P8, uint8_t powerState))                                         \
    X(46, getGen8PhysicalDrivesList, int, (ZALTRA_ARGS_P8, uint8_t queryType, uint32_t qualifier))                    \
    X(47, getGen8PhysicalDriveInfo, int, (ZALTRA_ARGS_P8))                                                            \
    X(48, getGen8PhysicalDriveLunsInfo, int, (ZALTRA_ARGS_P8))                                                        \
    X(49, getGen8PhysicalDriveAllowedOps, int, (ZALTRA_ARGS_P8))                                                      \
    X(50, suspendGen8PhysicalDriveOperation, int, (ZALTRA_ARGS_P8, uint32_t driveRef, uint8_t operation))             \
    X(51, resumeGen8PhysicalDriveOperation, int, (ZALTRA_ARGS_P8, uint32_t driveRef, uint8_t operation))              \
    X(52, getGen8PhysicalDiskAllowedOps, int, (ZALTRA_ARGS_P8))                                                       \
    X(53, getGen8PhysicalDiskAllowedOpsArray, int, (ZALTRA_ARGS_P8))                                                  \
    X(54, getGen8PhysicalDiskProgress, int, (ZALTRA_ARGS_P8))                                                         \
    X(55, getGen8PhysicalDiskProgressArray, int, (ZALTRA_ARGS_P8))                                                    \
    X(56, startGen8PhysicalDiskRebuildOperation, int, (ZALTRA_ARGS_P8, uint32_t driveRef))                            \
    X(57, stopGen8PhysicalDiskRebuildOperation, int, (ZALTRA_ARGS_P8, uint32_t driveRef))                             \
    X(58, startGen8PhysicalDiskCopyBackOperation, int, (ZALTRA_ARGS_P8, uint32_t sourceRef, uint32_t destinationRef)) \
    X(59, stopGen8PhysicalDiskCopyBackOperation, int, (ZALTRA_ARGS_P8, uint32_t driveRef))                            \
    X(60, setGen8PhysicalDiskState, int,                                                                              \
      (ZALTRA_ARGS_P8, uint32_t driveRef, uint16_t newState, uint16_t secondValue, uint8_t firstFlag,                 \
       uint8_t secondFlag))                                                                                           \
    X(61, startGen8PhysicalDiskClearOperation, int, (ZALTRA_ARGS_P8, uint32_t driveRef))                              \
    X(62, stopGen8PhysicalDiskClearOperation, int, (ZALTRA_ARGS_P8, uint32_t driveRef))                               \
    X(63, startGen8PhysicalDiskLocateOperation, int, (ZALTRA_ARGS_P8, uint16_t seconds, uint16_t secondValue))        \
    X(64, stopGen8PhysicalDiskLocateOperation, int, (ZALTRA_ARGS_P8, uint16_t secondValue))                           \
    X(65, prepareGen8PhysicalDiskRemoval, int, (ZALTRA_ARGS_P8, uint32_t driveRef))                                   \
    X(66, undoPrepareGen8PhysicalDiskRemoval, int, (ZALTRA_ARGS_P8, uint32_t driveRef))                               \
    X(67, getGen8PhysicalDiskEraseInfo, int, (ZALTRA_ARGS_P8))                                                        \
    X(68, startGen8PhysicalDiskErase, int, (ZALTRA_ARGS_P8))                                                          \
    X(69, stopGen8PhysicalDiskErase, int, (ZALTRA_ARGS_P8, uint32_t driveRef))                                        \
    X(70, getGen8PhysicalDiskLockKeyKeyID, int, (ZALTRA_ARGS_P8))                                                     \
    X(71, startGen8PhysicalDiskReprovision, int, (ZALTRA_ARGS_P8, uint32_t driveRef, uint8_t psidFlag))               \
    X(72, startGen8LockedPhysicalDiskRecovery, int, (ZALTRA_ARGS_P8, uint32_t driveRef))                              \
    X(73, secureGen8JbodDisk, int, (ZALTRA_ARGS_P8, uint32_t driveRef))                                               \
    X(74, secureGen8UnconfiguredDisk, int, (ZALTRA_ARGS_P8, uint32_t driveRef))                                       \
    X(75, markGen8PhysicalDiskMissing, int, (ZALTRA_ARGS_P8, uint32_t driveRef))                                      \
    X(76, replaceGen8missingPhysicalDisk, int,                                                                        \
      (ZALTRA_ARGS_P8, uint32_t missingRef, uint32_t replacingRef, uint8_t option))                                   \
    X(77, startGen8PhysicalDiskRecovery, int, (ZALTRA_ARGS_P8, uint32_t driveRef))                                    \
    X(78, stopGen8PhysicalDiskRecovery, int, (ZALTRA_ARGS_P8, uint32_t driveRef))                                     \
    X(79, getGen8NVMeReconfigureInfo, int, (ZALTRA_ARGS_P8, uint8_t option))                                          \
    X(80, startGen8NVMeReconfigure, int, (ZALTRA_ARGS_P8, uint32_t driveRef))                                         \
    X(81, stopGen8NVMeReconfigure, int, (ZALTRA_ARGS_P8, uint32_t driveRef))                                          \
    X(82, applyGen8PhysicalDiskLockKey, int, (ZALTRA_ARGS_P8, void* lockedDriveRefs))                                 \
    X(83, genGen8EnclosureList, int, (ZALTRA_ARGS_P8))                                                                \
    X(84, setGen8EnclSlotDfcDevPowerOp, int,                                                                          \
      (ZALTRA_ARGS_P8, uint16_t enclosureId, uint16_t slotIndex, uint8_t operation))                                  \
    X(85, setGen8EnclSlotDfcDevPowerOpNewAPI, int,                                                                    \
      (ZALTRA_ARGS_P8, uint16_t enclosureId, uint16_t slotIndex, uint8_t operation))                                  \
    X(86, getGen8LogicalDriveList, int, (ZALTRA_ARGS_P8, uint8_t queryType, uint32_t qualifier))                      \
    X(87, getGen8LogicalDriveInfo, int, (ZALTRA_ARGS_P8))                                                             \
    X(88, getGen8LogicalDriveProperties, int, (ZALTRA_ARGS_P8))                                                       \
    X(89, setGen8LogicalDriveProperties, int, (ZALTRA_ARGS_P8))                                                       \
    X(90, getGen8LogicalDriveProgress, int, (ZALTRA_ARGS_P8))                                                         \
    X(91, getGen8LogicalDriveProgressArray, int, (ZALTRA_ARGS_P8))                                                    \
    X(92, startGen8LogicalDriveOCE, int, (ZALTRA_ARGS_P8))                                                            \
    X(93, getGen8LogicalDriveOceInfo, int, (ZALTRA_ARGS_P8))                                                          \
    X(94, getGen8LogicalDriveAllowedOps, int, (ZALTRA_ARGS_P8))                                                       \
    X(95, deleteGen8LogicalDrive, int, (ZALTRA_ARGS_P8, uint32_t ldRef, uint8_t option))                              \
    X(96, startGen8LogicalDriveLocate, int, (ZALTRA_ARGS_P8, uint16_t secondValue))                                   \
    X(97, stopGen8LogicalDriveLocate, int, (ZALTRA_ARGS_P8))                                                          \
    X(98, startGen8LogicalDriveConsistencyCheck, int, (ZALTRA_ARGS_P8, uint32_t ldRef))                               \
    X(99, stopGen8LogicalDriveConsistencyCheck, int, (ZALTRA_ARGS_P8, uint32_t ldRef))                                \
    X(100, startGen8LogicalDriveInit, int, (ZALTRA_ARGS_P8, uint32_t ldRef, uint8_t initKind))                        \
    X(101, stopGen8LogicalDriveInit, int, (ZALTRA_ARGS_P8, uint32_t ldRef))                                           \
    X(102, stopGen8LogicalDriveBGInit, int, (ZALTRA_ARGS_P8, uint32_t ldRef))                                         \
    X(103, getGen8LogicalDriveEraseInfo, int, (ZALTRA_ARGS_P8))                                                       \
    X(104, startGen8LogicalDriveErase, int, (ZALTRA_ARGS_P8))                                                         \
    X(105, stopGen8LogicalDriveErase, int, (ZALTRA_ARGS_P8, uint32_t ldRef))                                          \
    X(106, secureGen8LogicalDrive, int, (ZALTRA_ARGS_P8, uint32_t ldRef, uint8_t option))                             \
    X(107, discardGen8PinnedCache, int, (ZALTRA_ARGS_P8))                                                             \
    X(108, suspendGen8LogicalDriveOperations, int, (ZALTRA_ARGS_P8, uint32_t ldRef, uint8_t operation))               \
    X(109, resumeGen8LogicalDriveOperations, int, (ZALTRA_ARGS_P8, uint32_t ldRef, uint8_t operation))                \
    X(110, getGen8PatrolReadStatus, int, (ZALTRA_ARGS_P8))                                                            \
    X(111, getGen8PatrolReadProperties, int, (ZALTRA_ARGS_P8))                                                        \
    X(112, setGen8PatrolReadProperties, int, (ZALTRA_ARGS_P8))                                                        \
    X(113, getGen8CCScheduleStatus, int, (ZALTRA_ARGS_P8))                                                            \
    X(114, getGen8CCScheduleProperties, int, (ZALTRA_ARGS_P8))                                                        \
    X(115, setGen8CCScheduleProperties, int, (ZALTRA_ARGS_P8))                                                        \
    X(116, startGen8PatrolReadOperation, int, (ZALTRA_ARGS_P8))                                                       \
    X(117, stopGen8PatrolReadOperation, int, (ZALTRA_ARGS_P8))                                                        \
    X(118, setGen8PhyLinkSpeed, int, (ZALTRA_ARGS_P8))                                                                \
    X(119, setGen8PCILaneSpeed, int, (ZALTRA_ARGS_P8))                                                                \
    X(120, createGen8ControllerLockKey, int, (ZALTRA_ARGS_P8))                                                        \
    X(121, suggestGen8ControllerLockKey, int, (ZALTRA_ARGS_P8))                                                       \
    X(122, getGen8ControllerLockKeyKeyID, int, (ZALTRA_ARGS_P8))                                                      \
    X(123, suggestGen8ControllerLockKeyKeyID, int, (ZALTRA_ARGS_P8))                                                  \
    X(124, changeGen8ControllerLockKey, int, (ZALTRA_ARGS_P8))                                                        \
    X(125, applyGen8ControllerSecretKey, int, (ZALTRA_ARGS_P8))                                                       \
    X(126, deleteGen8ControllerLockKey, int, (ZALTRA_ARGS_P8))                                                        \
    X(127, deleteGen8ControllerEscrowKeys, int, (ZALTRA_ARGS_P8))                                                     \
    X(128, getGen8ControllerPersonalityInfo, int, (ZALTRA_ARGS_P8))                                                   \
    X(129, setGen8ControllerPersonalityInfo, int, (ZALTRA_ARGS_P8, uint16_t personality, uint8_t option))             \
    X(130, downloadGen8ComponentImages, int,                                                                          \
      (ZALTRA_ARGS_P8, const void* image, uint32_t length, uint8_t activationType, uint8_t mode))                     \
    X(131, getGen8ControllerActivationStatus, int, (ZALTRA_ARGS_P8))                                                  \
    X(132, getGen8ComponentVersionInfo, int, (ZALTRA_ARGS_P8))                                                        \
    X(133, getGen8ImageComponentDetails, int, (ZALTRA_ARGS_P8, const void* image, uint32_t length))                   \
    X(134, getGen8EventSeqNumber, int, (ZALTRA_ARGS_P8))                                                              \
    X(135, getGen8EventCount, int, (ZALTRA_ARGS_P8))                                                                  \
    X(136, getGen8EventLog, int, (ZALTRA_ARGS_P8, uint8_t count))                                                     \
    X(137, getGen8EventPrintStrings, int, (ZALTRA_ARGS_P8, uint32_t parameter))                                       \
    X(138, clearGen8Event, int, (ZALTRA_ARGS_P8))                                                                     \
    X(139, registerGen8EvtCallback, int, (Gen8EventCallback_fn callback, const char* serverName))                     \
    X(140, getGen8PhysicalDiskProtectedArrays, int, (ZALTRA_ARGS_P8, uint8_t queryType))                              \
    X(141, getGen8PhysicalDiskProtectedList, int, (ZALTRA_ARGS_P8, uint8_t queryType))                                \
    X(142, getGen8EnclElementStatusInfo, int, (ZALTRA_ARGS_P8))                                                       \
    X(143, isGen8EnclConfigSupported, int, (ZALTRA_ARGS_P8, struct _ENCL_CONFIG_T * config))                          \
    X(144, getGen8EnclConfigPages, int, (ZALTRA_ARGS_P8, uint8_t pageCode, uint16_t length, void* out))               \
    X(145, getGen8ManufacturingPageHeaderLength, int,                                                                 \
      (ZALTRA_ARGS_P8, uint8_t pageType, uint8_t pageNumber, uint16_t * length))                                      \
    X(146, getGen8ManufacturingPage, int,                                                                             \
      (ZALTRA_ARGS_P8, uint8_t pageType, uint8_t action, uint8_t pageNumber, void** page))                            \
    X(147, readGen8ManufacturingConfigPageData, int,                                                                  \
      (ZALTRA_ARGS_P8, uint8_t pageType, uint8_t action, uint8_t pageNumber, uint16_t pageLength, void** page))       \
    X(148, readDiagBuffer, int, (ZALTRA_ARGS_P8, void* unused, uint32_t position, uint64_t length))                   \
    X(149, issueDiagBufferManage, int, (ZALTRA_ARGS_P8, uint8_t type, uint8_t flags))                                 \
    X(150, issueMPIMessagePassthruDiagBufferUpload, int,                                                              \
      (ZALTRA_ARGS_P8, void* request48, void* reply32, void* unused, void* data, uint32_t dataLength))                \
    X(151, isDrivePageSupported, int, (ZALTRA_ARGS_P8, uint16_t pageCode))                                            \
    X(152, getGen8PDSerialNumber, int, (ZALTRA_ARGS_P8, void* out64))                                                 \
    X(153, getGen8EnclInquiryData, int, (ZALTRA_ARGS_P8, void* out248))                                               \
    X(154, getGen8EnclSerialNumber, int, (ZALTRA_ARGS_P8, void* out64))                                               \
    X(155, isOSDrivePresent, int, (ZALTRA_ARGS_P8, uint16_t blockSize, uint64_t lbaLimit, uint8_t * present))         \
    X(156, isOSDevice, int, (ZALTRA_ARGS_P8, uint8_t * isOs))                                                         \
    X(157, getPCIInformation, int, (ZALTRA_ARGS_P8))                                                                  \
    X(158, getPersistentIdsList, int, (void* bitmap, uint32_t* ids, uint32_t* count))                                 \
    X(159, populateQx8BitMap, int, (void* bitmap, const uint16_t* ids, uint16_t count))                               \
    X(160, freeHelperAllocatedMemory, int, (ZALTRA_ARGS_P8, uint32_t count))                                          \
    X(161, updateCompleteControllerNode8, int, (uint32_t controllerId, ZALTRA_ARGS_SRV))                              \
    X(162, getUpdatedControllerListFromVX8, int, (void* destination2056))                                             \
    X(163, reInitializeRepositoryForUpdatedControllerList, int, (void* newList, ZALTRA_ARGS_SRV))                     \
    X(164, getGen8ControllerFunctionsInfoAll, int, (ZALTRA_ARGS_P8))                                                  \
    X(165, getGen8ControllerFunctionsInfo, int, (ZALTRA_ARGS_P8))                                                     \
    X(166, getGen8ControllerFunctionProperty, int, (ZALTRA_ARGS_P8))                                                  \
    X(167, setGen8ControllerFunctionProperty, int, (ZALTRA_ARGS_P8))                                                  \
    X(168, getGen8ControllerFunctionPdAUMap, int, (ZALTRA_ARGS_P8))                                                   \
    X(169, setGen8ControllerFunctionPdAUMap, int, (ZALTRA_ARGS_P8))                                                   \
    X(170, getGen8ControllerFunctionLdMap, int, (ZALTRA_ARGS_P8))                                                     \
    X(171, setGen8ControllerFunctionLdMap, int, (ZALTRA_ARGS_P8))                                                     \
    X(172, getGen8ControllerFunctionProfile, int, (ZALTRA_ARGS_P8))                                                   \
    X(173, setGen8ControllerFunctionProfile, int, (ZALTRA_ARGS_P8))                                                   \
    X(174, getGen8HostInfo, int, (ZALTRA_ARGS_P8))                                                                    \
    X(175, getMpiIocFactsData, int, (ZALTRA_ARGS_P8))                                                                 \
    X(176, getCtrlSIDOwnershipInfo, int, (ZALTRA_ARGS_P8))                                                            \
    X(177, setCtrlSIDOwnership, int, (ZALTRA_ARGS_P8))                                                                \
    X(178, setGen8ControllerFactoryRepurpose, int, (ZALTRA_ARGS_P8))                                                  \
    X(179, freeGen8HelperMem, int, (void* pointer))                                                                   \
    X(180, getGen8ErrorDesc, const char*, (int status))                                                               \
    X(181, dumpMemoryBytes, int, (const void* data, int length))

/* Turns one list entry into a pointer type. Entry 12 becomes typedef int
   (*silenceAlarm_fn)(uint32_t controllerId, const char *serverId, const char *session). The
   arguments are written in parentheses in the lists so that their commas stay inside one macro
   argument, and the same parentheses become those of the parameter list. The result type is pasted
   in front, which suits int, void and const char*, but not a type that has to wrap around the
   name, such as a function pointer; that would need a typedef first. The slot number is not used
   here. */
#define ZALTRA_SLOT_TYPE(slot, name, result, arguments) typedef result(*name##_fn) arguments;
/* Declares the member with the type made above. The slot number is ignored here as well: a
   member's position follows from the order of the lines in the list, and the number beside it is
   only a claim that the checks further down compare with the real offset. Renumbering an entry
   therefore does not move it; moving its line does. */
#define ZALTRA_SLOT_MEMBER(slot, name, result, arguments) name##_fn name;

/* Creates the pointer types of both tables at file scope, before the structures that use them. All
   names share one scope, so an entry name has to be unique across the two lists and not just
   within its own; that is why unused slots carry their number, as in reserved22 and reserved12.
   The macros end each line with a semicolon themselves, so none follows the expansion. */
ZALTRA_COMMAND_HELPER_SLOTS(ZALTRA_SLOT_TYPE)
ZALTRA_COMMAND_HELPER_8_SLOTS(ZALTRA_SLOT_TYPE)

typedef struct _COMMAND_HELPER_INFO {
    /* With 8-byte pointers, slot n lies at byte 8 * n: getErrorDesc, slot 186, is at 1488, and the
       whole table takes 232 * 8 = 1856 bytes. A new slot belongs at the end, with the slot count
       raised to match, because a line inserted earlier shifts everything after it for plugins that
       are already built. A slot that falls out of use should keep its line as a reserved entry, so
       that the ones behind it stay in place. */
    ZALTRA_COMMAND_HELPER_SLOTS(ZALTRA_SLOT_MEMBER)
} _COMMAND_HELPER_INFO;

/* A table of its own and not an extension of the older one. The same number means different things
   in the two: slot 2 is getControllerInfo there and getGen8ControllersList here, with different
   arguments. A pointer to one table must not be cast to the other, because the call would reach a
   function with another signature, which is undefined behaviour. Code that serves both generations
   has to keep two pointers and two ways of calling. */
typedef struct _COMMAND_HELPER_INFO_8 {
    /* Same arithmetic as in the older table: getGen8ControllerInfo, slot 4, is at byte 32, and the
       182 pointers take 1456 bytes. The reserved slots 12 and 13 hold their places with a
       signature without arguments. Whether a member can be called depends on what the library
       stored in it; the structure itself gives no sign that a slot is in use. */
    ZALTRA_COMMAND_HELPER_8_SLOTS(ZALTRA_SLOT_MEMBER)
} _COMMAND_HELPER_INFO_8;

/* One more than the last slot number, 231. It has to be changed by hand together with the list.
   That is deliberate double entry: if the number were derived from the list, removing a line at
   the end would go unnoticed. */
#define ZALTRA_COMMAND_HELPER_SLOT_COUNT 232
/* One more than the last Gen8 slot, 181. The count, the slot lists and the type and member macros
   stay defined after the header, while the two check macros are removed. Other code can therefore
   expand a list with an X of its own, for example to make a table of names, and use the count as
   its size. */
#define ZALTRA_COMMAND_HELPER_8_SLOT_COUNT 182

/* Every member sits at its slot number, and the tables end after their last slot. */
#define ZALTRA_CHECK_SLOT(slot, name, result, arguments)                                          \
    ZALTRA_STATIC_ASSERT(offsetof(_COMMAND_HELPER_INFO, name) == (slot) * sizeof(void (*)(void)), \
                         "slot " #slot " of _COMMAND_HELPER_INFO is " #name);
/* Needs its own macro because a list passes on only the entry's four parts and not which table is
   being built, so the structure name has to be fixed in the macro body. For slot 4 it compares the
   offset of getGen8ControllerInfo with 4 * 8 = 32. On failure the compiler shows the joined text
   "slot 4 of _COMMAND_HELPER_INFO_8 is getGen8ControllerInfo", which names the entry as the list
   has it and so points at the line to look at. */
#define ZALTRA_CHECK_SLOT_8(slot, name, result, arguments)                                          \
    ZALTRA_STATIC_ASSERT(offsetof(_COMMAND_HELPER_INFO_8, name) == (slot) * sizeof(void (*)(void)), \
                         "slot " #slot " of _COMMAND_HELPER_INFO_8 is " #name);
/* Produces one assertion for each entry, 232 + 182 = 414, and no code. If the lines of slots 12
   and 13 change places, enableAlarm lies at 96 while its number asks for 104, and the build stops.
   Position is all that is proved: a changed argument type, or two names exchanged while the
   numbers stay, still compiles. Such an edit has to be compared with the functions the library
   stores in the table. The check macros are undefined afterwards, as they have no further use. */
ZALTRA_COMMAND_HELPER_SLOTS(ZALTRA_CHECK_SLOT)
ZALTRA_COMMAND_HELPER_8_SLOTS(ZALTRA_CHECK_SLOT_8)
#undef ZALTRA_CHECK_SLOT
#undef ZALTRA_CHECK_SLOT_8

ZALTRA_STATIC_ASSERT(sizeof(_COMMAND_HELPER_INFO) == ZALTRA_COMMAND_HELPER_SLOT_COUNT * sizeof(void (*)(void)),
                     "_COMMAND_HELPER_INFO has 232 slots");
/* Covers the case the entry checks cannot see. If the last line were lost, the remaining 181
   entries would all still be at their numbers, but the size would be 1448 and not 1456. The same
   holds for a line added at the end without raising the count. When a slot is appended, change the
   list, the count and the text of this message together. */
ZALTRA_STATIC_ASSERT(sizeof(_COMMAND_HELPER_INFO_8) == ZALTRA_COMMAND_HELPER_8_SLOT_COUNT * sizeof(void (*)(void)),
                     "_COMMAND_HELPER_INFO_8 has 182 slots");

/*
 * Entry points exported by libctlstore. They hand out the tables built at
 * the library's start-up, or null for a generation that is not served;
 * the tables stay the library's.
 */
typedef _COMMAND_HELPER_INFO* (*getHelperInstance_fn)(void);
/* A separate type from the one above, because the two entry points return different tables. It
   also lets a plugin that looks the symbol up at run time cast the address to the right type. Test
   the result before reading a member, since a null table has no slots to call, and test each
   generation on its own: null here says nothing about the older table. The returned pointer is not
   to be freed by the caller. */
typedef _COMMAND_HELPER_INFO_8* (*getHelperInstance8_fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* LIBCTLSTORE_COMMANDHELPER_H */
