// The text of the sample game "The Lighthouse Keeper", as it stands in the
// sample image. Every line of it was written for this project.
#pragma once

#include <array>
#include <string_view>

namespace sample {

// In the order of the game's pointer table. "\n" is the line break code;
// words in angle brackets are the table's control codes.
inline constexpr std::array<std::string_view, 39> kStrings = {
    "Welcome to Gull Rock,\n<keeper>!",
    "The lamp must burn\nfrom dusk to dawn.",
    "Climb the stairs<wait>\nand trim the wick.",
    "The oil is low.",
    "A ship! Light the lamp, quick!",
    "You have <color 02>3 cans<color 00> of oil.",
    "The storm is getting worse.",
    "Gulls circle the tower.",
    "Old Maren waves from the pier.",
    "Maren: Did you sleep at all?",
    "Yes",
    "No",
    "Maren: Then rest a while.",
    "Maren: Good. The sea needs you.",
    "The logbook lies open.",
    "Day 1: Calm sea. No ships.",
    "Day 2: Fog from the north.",
    "Day 3: A light on the water?",
    "Save your progress?",
    "Saved.",
    "The lens is cracked.\nFind a new one in town.",
    "The ferry leaves at noon.",
    "Ferryman: 2 coins, please.",
    "You don't have enough coins.",
    "The glassmaker's shop is closed.",
    "Glassmaker: A lens? Come back\ntomorrow.",
    "You got the new lens!",
    "The lamp shines brighter\nthan ever before.",
    "Far out, a horn answers.",
    "The ship turns safely\ninto the harbour.",
    "Captain: Thank you, keeper!",
    "THE END",
    "Continue",
    "New game",
    "Options",
    "Text speed",
    "Fast",
    "Quick",
    "Slow",
};

} // namespace sample
