#pragma once
// The actions an operation's POST route takes, as a fact of its row in
// the route table: the words its body may name in "action", separated by
// spaces,
//
//   {POST, VDOPS8_PATH "/LOCATE", SESSION, VDOPS8(postGen8VirtualDriveLocateOp), "START STOP"},
//
// A word the operation's descriptor does not list itself is written with
// the listed action it stands for, "WORD=LISTED", and the descriptor step
// (DescriptorOffer.h) judges it by that action:
//
//   "CREATE DOWNLOAD DOWNLOAD-ALL=CREATE CLEAR"
//
// A route whose body names no action (its "action" is no member of it, as
// a firmware flash's body is written) writes the listed action such a
// body stands for behind a bare "=": it is judged by that action.
//
//   "START =START"
//
// A body whose "action" is missing (unless the route takes that), of
// another type than text, or none of the words is refused before the
// handler runs, and so before anything is read from the controller or
// sent to it: 400 {69633} naming "action", as the strict reads of the
// other members name theirs. What the words do not say (whether the
// element allows an action now) the handler decides.

#include <string>
#include <vector>

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"

namespace plugins {
namespace routeactions {

// Whether the word is one of the space-separated words.
bool takes(const char* words, const std::string& action);

// Whether the body names one of the words in "action"; otherwise its
// refusal is written to response and its status to refusal.
bool taken(const char* words, const json::Object& body, json::Object& response,
           http::HTTPCommand::HTTPStatus_& refusal);

// The action the descriptor lists for a word the route takes: the word
// itself, or the listed action a word written "WORD=LISTED" stands for.
// An action none of the words is returned as it is.
std::string listedAs(const char* words, const std::string& action);

// The listed action a body the route took is judged by: that of its
// "action", or, where it names none, the one the route takes such a body
// for.
std::string judgedAs(const char* words, const json::Object& body);

// The "action" of a body, read strictly: the handlers behind a route that
// checked it read it so; a missing one or one that is no text throws the
// JSON library's error, which the handler's frame answers.
std::string actionOf(const json::Object& body);

// The place in `offered` (the kinds an operation's descriptor lists, in
// its order) of the kind that the member `key` of `parameters` names;
// `named` is the member's name in the body ("parameters.eraseType").
// Where it names none of them, -1, with the refusal written to response
// and its status to refusal: 400 {69633} naming the member, absent, of
// another type than text, or a text not offered. The text is matched
// exactly, or regardless of its letters' case where the route takes that.
enum class KindCase { EXACT, ANY };
int offeredKind(const json::Object& parameters, const char* key, const char* named,
                const std::vector<std::string>& offered, json::Object& response,
                http::HTTPCommand::HTTPStatus_& refusal, KindCase match = KindCase::EXACT);

}  // namespace routeactions
}  // namespace plugins
