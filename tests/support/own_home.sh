# use_own_home FOLDER: points HOME and the XDG base folders (config, data,
# cache, state, runtime) at new folders inside FOLDER, so that nothing a run
# writes to the user's configuration reaches the real one. Sourced by the
# test script and by run_with_own_home.sh, so both stand-in homes match.
use_own_home() {
    local folder=$1
    mkdir -p "$folder/home" "$folder/config" "$folder/data" "$folder/cache" "$folder/state"
    mkdir -m 700 "$folder/runtime"  # Qt wants the runtime folder private
    export HOME="$folder/home"
    export XDG_CONFIG_HOME="$folder/config"
    export XDG_DATA_HOME="$folder/data"
    export XDG_CACHE_HOME="$folder/cache"
    export XDG_STATE_HOME="$folder/state"
    export XDG_RUNTIME_DIR="$folder/runtime"
}
