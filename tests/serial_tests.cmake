# Read by ctest after the discovered tests: tests that must have the machine
# to themselves.
#
# The real program's screenshot moves the X pointer and clicks with xdotool,
# and a click lands on whatever window is under the pointer: beside other
# screenshot tests on the shared display it can hit their windows, and theirs
# can take its clicks. It runs while no other test runs.
set_tests_properties(RealProgramScreenshot.TheUpdateWindowIdleWorkingAndFinished PROPERTIES RUN_SERIAL TRUE)
set_tests_properties(RealProgramScreenshot.AFailedDownloadIsShownAsFailedAndEndsWithStatusOne PROPERTIES RUN_SERIAL TRUE)
set_tests_properties(RealProgramScreenshot.AListTheRemovalGuardRefusesIsShownAsStoppedAndEndsWithStatusOne PROPERTIES RUN_SERIAL TRUE)
