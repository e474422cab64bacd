// The detached work that follows a committed local card change: the push of that change to the
// backend. Each function starts its work on the runtime and returns at once; the pushes log their
// own outcome, and a change that is not pushed stays marked for the next sync pass.
#pragma once

#include <string>

#include "commands/dispatch.h"

namespace nemlo_lib::commands::follow_ups {

// Pushes the graded card, then the unsynced reviews.
void push_graded_card(const Context& context, std::string card_id);
// Pushes the changed card.
void push_updated_card(const Context& context, std::string card_id);
// Pushes the deletion of the card.
void push_deleted_card(const Context& context, std::string card_id);
// Pushes the deletion of each card of the entry that the command deleted.
void push_deleted_entry_cards(const Context& context, std::string entry_id);
// Creates the new card on the backend.
void push_created_card(const Context& context, std::string card_id);

}  // namespace nemlo_lib::commands::follow_ups
