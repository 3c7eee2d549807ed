/*
 * Passes a message to the event's listener or, without one, prints it in the local encoding.
 */
#include "common/UserMessage.h"

#include <cstdio>

void TellUser(const TUserMessageEvent& event, const TUserMessage& message) {
    if (event) {
        event(message);
        return;
    }
    std::fprintf(stderr, "[%s] %s\n", message.Caption.toLocal8Bit().constData(),
                 message.Text.toLocal8Bit().constData());
}
