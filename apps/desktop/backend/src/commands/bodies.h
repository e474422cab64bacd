// The command bodies, one function per command, each given its call with the arguments still to
// decode. Grouped by the area they serve; the dispatcher's table names them.
#pragma once

#include "commands/call.h"

namespace nemlo_lib::commands::bodies {

// Cards.
void grade_card(Call& call);
void set_card_status(Call& call);
void delete_card_by_entry_id(Call& call);
void delete_card(Call& call);
void update_card(Call& call);
void show_card(Call& call);
void create_card(Call& call);
void list_cards_for_review(Call& call);
void paginate_cards(Call& call);

// Dictionary.
void paginate_entries(Call& call);
void disable_dictionary(Call& call);
void enable_dictionary(Call& call);
void get_dictionary(Call& call);
void list_dictionaries(Call& call);
void get_dictionary_sync_status(Call& call);
void sync_dictionaries(Call& call);

// Settings.
void set_setting(Call& call);
void get_settings(Call& call);

// Account and sign-in.
void update_account(Call& call);
void fetch_and_update_account(Call& call);
void get_account(Call& call);
void submit_login_code(Call& call);
void logout(Call& call);

// Application.
void prepare_update(Call& call);
void create_feedback_report(Call& call);
void create_or_update_install(Call& call);
void open_browser(Call& call);
void start_browser_login(Call& call);
void sync_flashcards(Call& call);
void open_devtools(Call& call);
void log(Call& call);

}  // namespace nemlo_lib::commands::bodies
