#pragma once

// How the keychain client prints a lookup that found no password; the test expects the same.
inline constexpr char kNotFoundText[] = "(no password)";
