// Polls of Ember Trail (results are computed when answered or closed).
#include "fake_service/data/sample_data.hpp"

namespace fake {

// Builds the stored poll from the JSON record and separate vote counts, so the record itself
// carries no results. The record must have an "options" array whose entries each have a string
// key.
Poll ember_trail_poll(ordered_json record, const std::map<std::string, int>& votes, int64_t participants) {
    Poll p;
    p.game_id = kEmberTrailId;
    // Every option gets an entry first, so one that nobody chose still shows up with 0 instead of
    // being absent.
    for (const auto& o : record["options"]) p.votes[o["key"].get<std::string>()] = 0;
    // Overwrites the zeros. A key that is not among the options would be added as an extra entry,
    // so the keys must match the record.
    for (const auto& [k, v] : votes) p.votes[k] = v;
    // Moved only after the loop above has read the options from it.
    p.record = std::move(record);
    p.participants = participants;
    return p;
}

void add_player_polls_data(Data& d) {
    // With one choice per person the votes add up to the participants: 3 + 10 + 4 = 17.
    d.polls.push_back(ember_trail_poll(R"({"key": "difficulty-1-2", "question": "Wie schwer ist Version 1.2?",
        "description": "Sag uns ehrlich, wie es läuft.", "kind": "SINGLE",
        "options": [{"key": "easy", "label": "Zu leicht"}, {"key": "right", "label": "Genau richtig"},
                    {"key": "hard", "label": "Zu schwer"}],
        "allowComment": true, "opensAt": "2024-05-01T00:00:00Z", "closesAt": "2030-12-31T23:59:59Z", "open": true,
        "trigger": null, "answered": false, "dismissed": false, "resultsVisibility": "AFTER_ANSWER"})"_oj,
                                      {{"easy", 3}, {"right", 10}, {"hard", 4}}, 17));
    // With several choices allowed, the votes exceed the participants: 8 + 12 + 5 = 25 from 15
    // people. That is why participants is passed separately and not summed up. This is the one
    // poll that starts out answered.
    d.polls.push_back(ember_trail_poll(R"({"key": "next-feature", "question": "Was sollen wir als Nächstes bauen?",
        "description": null, "kind": "MULTIPLE",
        "options": [{"key": "photo", "label": "Fotomodus"}, {"key": "slots", "label": "Mehr Speicherplätze"},
                    {"key": "music", "label": "Neue Musik"}],
        "allowComment": false, "opensAt": "2024-05-01T00:00:00Z", "closesAt": null, "open": true,
        "trigger": null, "answered": true, "dismissed": false, "resultsVisibility": "AFTER_ANSWER"})"_oj,
                                      {{"photo", 8}, {"slots", 12}, {"music", 5}}, 15));
    // Leaves out the last two arguments, so "good" and "bad" both stay at 0 with 0 participants.
    // It is also the one poll with a trigger and with hidden results.
    d.polls.push_back(ember_trail_poll(R"({"key": "boss-fight", "question": "Wie war der Kampf am Fluss?",
        "description": null, "kind": "SINGLE", "options": [{"key": "good", "label": "Gut"}, {"key": "bad", "label": "Unfair"}],
        "allowComment": false, "opensAt": "2024-05-01T00:00:00Z", "closesAt": null, "open": true,
        "trigger": "level-3-complete", "answered": false, "dismissed": false, "resultsVisibility": "HIDDEN"})"_oj));
    // The one poll whose record says it is not open, paired with results that are visible after
    // closing; 40 + 2 = 42 participants.
    d.polls.push_back(ember_trail_poll(R"({"key": "launch-feedback", "question": "Wie gefiel dir der Start?",
        "description": null, "kind": "SINGLE", "options": [{"key": "yes", "label": "Gut"}, {"key": "no", "label": "Nicht so"}],
        "allowComment": false, "opensAt": "2024-05-01T00:00:00Z", "closesAt": "2024-04-01T00:00:00Z", "open": false,
        "trigger": null, "answered": false, "dismissed": false, "resultsVisibility": "AFTER_CLOSE"})"_oj,
                                      {{"yes", 40}, {"no", 2}}, 42));
    // Dismissed but not answered, and still open with results set to AFTER_CLOSE. The 4 + 6 + 1 =
    // 11 votes come from 9 participants.
    d.polls.push_back(ember_trail_poll(R"({"key": "soundtrack", "question": "Welche Musik passt zum Leuchtturm?",
        "description": "Hör dir die **drei Entwürfe** im Forum an.", "kind": "MULTIPLE",
        "options": [{"key": "piano", "label": "Klavier"}, {"key": "strings", "label": "Streicher"},
                    {"key": "synth", "label": "Synthesizer"}],
        "allowComment": true, "opensAt": "2024-05-01T00:00:00Z", "closesAt": null, "open": true,
        "trigger": null, "answered": false, "dismissed": true, "resultsVisibility": "AFTER_CLOSE"})"_oj,
                                      {{"piano", 4}, {"strings", 6}, {"synth", 1}}, 9));
}

}  // namespace fake
