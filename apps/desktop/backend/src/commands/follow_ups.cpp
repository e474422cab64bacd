// Follow-up pushes of card changes. They arrive with the card replicator; until then a change stays
// marked and the next sync pass pushes it.
#include "commands/follow_ups.h"

namespace nemlo_lib::commands::follow_ups {

void push_graded_card(const Context&, std::string) {}
void push_updated_card(const Context&, std::string) {}
void push_deleted_card(const Context&, std::string) {}
void push_deleted_entry_cards(const Context&, std::string) {}
void push_created_card(const Context&, std::string) {}

}  // namespace nemlo_lib::commands::follow_ups
