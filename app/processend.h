#ifndef PROCESSEND_H
#define PROCESSEND_H

class Widget;

// What main() does once the event loop has returned. By then the window's
// close has written everything that must outlast the process (the settings
// in its closeEvent); what is left is freeing the readings, millions of
// small objects after a long session, one by one, which nobody sees. So the
// meter's port is let go (its lock file removed) and the process ends at
// once, stdio flushed, without tearing the window down.
//
// In a build with AddressSanitizer it returns instead, so that main()
// frees everything and the leak check finds nothing left over.
void endProcess(Widget &window, int code);

#endif // PROCESSEND_H
