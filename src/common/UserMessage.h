#pragma once

#include <QString>
#include <functional>

// A message the core has for the user, with the caption it goes under. The core never shows
// it: it raises an event with it on the main thread, and the window layer answers that event
// with a message box. A worker that raises one waits until the event has returned, as it
// would for a box.
struct TUserMessage {
    QString Text;
    QString Caption;
};

using TUserMessageEvent = std::function<void(const TUserMessage&)>;

// Raises the event; with nobody listening the message goes to stderr, so it is never lost.
void TellUser(const TUserMessageEvent& event, const TUserMessage& message);
