// Bug-report mail in place of Simple MAPI: runs a sendmail-compatible program without a shell, with the
// message on its standard input and a time limit.
#pragma once

#include <chrono>
#include <string>

struct mail_message {
  std::string recipient;  // one plain address: no leading '-', no spaces or control characters, an '@'
  std::string subject;    // UTF-8; control characters become spaces, non-ASCII is encoded for the header
  std::string body;       // UTF-8, sent as it is
};

enum class mail_outcome {
  sent,         // the program took the message and ended with status 0
  not_configured,  // no program named, or no usable recipient
  not_found,    // the program could not be started
  failed,       // the program ended with another status or by a signal
  timed_out,    // the program did not end within the limit and was killed
};

struct mail_result {
  mail_outcome outcome;
  int status;          // the exit status, or the signal number, or the errno of a failed start; else 0
  std::string detail;  // what happened, naming the program; ends with the first lines it wrote to stderr
};

// The whole message as the program receives it: headers (To, Subject, Date when the clock is valid,
// MIME-Version, Content-Type) and the body.
std::string mail_compose(const mail_message& message);

// Runs `program -i -- recipient` (a name without '/' is looked up in PATH) and writes the message to its
// standard input. A program still running after the limit is killed with its process group.
mail_result mail_send(const std::string& program, const mail_message& message, std::chrono::milliseconds limit);

// Whether an address can be passed to the program as one recipient argument.
bool mail_recipient_valid(const std::string& recipient);
