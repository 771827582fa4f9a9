#pragma once
// CConsoleApp: starts the socket layer, runs the console's dialog modally and ends with it.

class CConsoleApp {
public:
    // Runs the program; gives its exit status.
    int InitInstance();
};
