// The window-class names our windows register, so that tests and tools find
// them with FindWindow rather than typing the names again.
#pragma once

namespace tessarin {

// Every form of both programs (the main windows).
constexpr const wchar_t* kFormClassName = L"TessarinForm";
// Our Key_card.dll's "swipe the card" prompt.
constexpr const wchar_t* kSwipePromptClassName = L"TessarinSwipePrompt";
// The caption of its notice that a card's result is unknown (a standard message box).
constexpr const wchar_t* kResultUnknownCaption = L"写卡结果未知";

}  // namespace tessarin
