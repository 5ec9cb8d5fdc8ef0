// The XMODEM-CRC run against lrzsz's receiver on a pseudo-terminal, behind socat.
#include "child_process.h"
#include "pty_port.h"
#include "run_fixture.h"

namespace {

class XmodemToLrzsz : public ::testing::TestWithParam<std::size_t> {};

TEST_P(XmodemToLrzsz, TheReceivedFileIsTheImagePaddedToWholeBlocks) {
    const std::size_t size = GetParam();
    ScratchFolder folder;
    folder.Write("ZQ7APP.bin", Image(size));
    const std::string link = kit_test::PtyPort::comport_dir() + "/COM7";
    // rx writes only below its working directory, the scratch folder.
    // wait-slave: the receiver starts (and asks for "C") only once the updater has the port open.
    ChildProcess socat(
        {"socat", "pty,raw,echo=0,wait-slave,link=" + link, "EXEC:rx -q -c received.bin"});
    ASSERT_TRUE(WaitForPath(link, 5000));

    auto dialog = MakeDialog(15, 6);
    MakeSource(*dialog);
    ASSERT_EQ(dialog->RunXmodemTransfer(), kTransferSuccess);
    ASSERT_TRUE(socat.Wait(10000)) << "the receiver did not finish";
    EXPECT_TRUE(WIFEXITED(socat.status()) && WEXITSTATUS(socat.status()) == 0);

    std::vector<std::uint8_t> expected = Image(size);
    expected.resize((size + 127) / 128 * 128, 0x1A);
    EXPECT_EQ(folder.Read("received.bin"), expected);
    EXPECT_EQ(dialog->m_transferred, size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, XmodemToLrzsz,
                         ::testing::Values(0, 1, 128, 129, 300 * 128 + 1, 400 * 1024 + 3));

}  // namespace
