# Shared by the stand-ins: each records its call, a line in $STANDIN_LOG, and answers from the
# state the test sets in STANDIN_* variables.
echo "$(basename "$0") $*" >>"${STANDIN_LOG:?}"

# fails STEP: whether the test wants this step to fail.
fails() { [ "${STANDIN_FAIL:-}" = "$1" ]; }
