#pragma once

// True for exactly "TRUE", "true", "on" and "ON".
bool parseBoolText(const wchar_t* text);
