# Sourced (sh) by the tests' ways into Wine: tools/quiet-wine.sh and the virtual
# writer's open-writer/tests/e2e/with_virtual_writer.sh. A test that ctest gave a
# Wine lane (RESOURCE_GROUPS wine:1; the lanes are made by lane_prefixes in
# tools/common.sh) runs in that lane: its own copy of the prefix, with its own COM1
# link, and its own X display. Without a lane, the caller's prefix and display.
case ${CTEST_RESOURCE_GROUP_0_WINE:-} in
  id:*) . "$TESSARIN_LANES/$(expr "$CTEST_RESOURCE_GROUP_0_WINE" : 'id:\([a-z0-9_]*\)')/env" ;;
esac
