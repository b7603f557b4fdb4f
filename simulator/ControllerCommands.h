#pragma once

#include <string_view>

#include "simulator/SimulatorConfig.h"

namespace qnf::sim {

// What the controller hears.
inline constexpr std::string_view kWakeCommand = "UU";
inline constexpr std::string_view kWakeByteNul{"\0", 1};
inline constexpr std::string_view kWakeByteU = "U";
inline constexpr std::string_view kDotCommand = ".";  // echo probe or attention
inline constexpr std::string_view kVersionCommand = ":e1\r";
inline constexpr std::string_view kIdentifyCommand = "I1.";
inline constexpr std::string_view kEntryPrefix = ":Q";  // then MCU digit, guard, CR
inline constexpr char kEntryEnd = '\r';
inline constexpr std::string_view kSyncCommand = "UUUUU....";
inline constexpr char kSelectLetter = 'P';  // then MCU digit, '.'
inline constexpr char kSelectEnd = '.';
inline constexpr std::string_view kDongleSetupCommand = "AT+UART_CUR=9600,8,1,0,0\r\n";
inline constexpr std::string_view kAbortCommand = "Q";
inline constexpr std::string_view kFinishCommand = "X";

// What it says back. Entry, sync, select and finish replies are only ever checked for being
// there, so each is short and distinct from the others to keep traces readable.
inline constexpr std::string_view kEntryReply = "OK";
inline constexpr std::string_view kSyncReply = "U.";
inline constexpr std::string_view kSelectReply = "P.";
inline constexpr std::string_view kFinishReply = "X.";
inline constexpr char kReplyEnd = '.';
inline constexpr std::string_view kDongleSetupReply = "OK\r\n";

// `afterSync`: a sync has come since the last detection command, so "." is attention.
CommandKind ClassifyCommand(std::string_view datagram, bool afterSync);

// The MCU number of a digit character, 0 when it is not '1'..'9'.
int McuNumber(char digit);

}  // namespace qnf::sim
