/*
 * Turns the outcome code of a run into the text of its result box. Failure classes index a fixed
 * table directly, and a code beyond the table gets a sentence built around its number. The success
 * text stands apart as a constant, while the table's entry 0 is empty.
 */
#include "result_messages.h"

#include <cstdio>

// A const object at namespace scope has internal linkage by default; the extern declaration in the
// included header is what makes this one visible to other files, so the include must stay.
const char* const kSuccessText = "Your Test Unit has been successfully upgraded!";

namespace {
// The position is the code, so the order must follow the values of TransferResult. Adjacent
// literals join into one entry: a comma lost between two entries would merge them and shift every
// later text down by one code.
const char* const kResultTexts[] = {
    "",
    "A timeout on the COM port has occurred.  Check to see\nthat the cable is connected securely "
    "between the test\nunit and the PC COM Port you are attempting to use.\n\nMake sure the "
    "cable is connected to the port you have chosen.\n\nCheck that there are two solid black "
    "horizontal lines on\nthe display of the tester, or a message 'Waiting for host'.\nIf not, "
    "turn the tester off, then, while holding down the\nCANCEL and ENTER keys on the tester, "
    "turn the tester on.\n\nIf the two solid black lines do not appear on the tester's\ndisplay "
    "there is a problem with the tester.\nCall Vantrel at (555) 014-2297 for instructions and "
    "an\nRMA for returning your tester for service.",
    "A transfer error has occured during programming.\nPossible problems are:\n\n\225 A loose "
    "COM cable.\n\225 A bad COM cable.\n\225 An invalid or faulty COM port.\n\225 A faulty "
    "tester.",
    "The file used to program the tester has not been found.\nThis renders the update disk "
    "unusable.\n\nCall Vantrel at (555) 014-2297 for a usable update disk.",
    "The COM port you chose failed to initialize.\nEither the port is already in use on this "
    "PC, does not\nexist, or the port is malfunctioning.\n\nTry choosing another COM port to "
    "program the tester\n(make sure you reconnect the cable to the new port) or\ntry using "
    "another PC to program your tester.",
    "The transfer ran out of retries.\nThis suggests the communications between the PC and "
    "the\ntester are not reliable:\n\n\225 Check the cable and possibly try another.\n\225 "
    "Consider moving to an electromagnetically quieter environment.",
    "The transfer failed to synchronize correctly.\nThis suggests the communications between "
    "the PC and the\ntester are not reliable:\n\n\225 Check the cable and possibly try "
    "another.\n\225 Check the type of tester connected supports the protocol.\n\225 Consider "
    "moving to an electromagnetically quieter environment.",
    "The transfer failed to start correctly.\nThis suggests the communications between the PC "
    "and the\ntester are not reliable:\n\n\225 Check the cable and possibly try another.\n\225 "
    "Check the type of tester connected supports the protocol.\n\225 Consider moving to an "
    "electromagnetically quieter environment.",
    "The transfer failed to provide the right amount of data.\nThis suggests the "
    "communications between the PC and the\ntester are not reliable:\n\n\225 Check the type "
    "of tester connected supports the protocol.",
    "The transfer failed to finish correctly.\nThis suggests the communications between the "
    "PC and the\ntester are not reliable:\n\n\225 Check the type of tester connected supports "
    "the protocol.",
};
}  // namespace

std::string ResultMessageText(TransferResult code) {
    // The limits match the table's ten entries, 0 to 9, and must change with it; the lower test
    // keeps a negative code from indexing before the array.
    if (code >= 0 && code <= 9) {
        return kResultTexts[code];
    }
    // A 32-bit unsigned value has at most 10 digits, so 16 bytes hold it with its terminator; code
    // 12 reads "(12)".
    char number[16];
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(code));
    return std::string("An unknown error has occurred (") + number +
           ").\n\nPlease report this error to Vantrel on (555) 014-2297 for assistance.";
}
