# Run by the install step twice, first (TX8_INSTALL_STEP begin) and last
# (end). It leaves beside the installation share/tx8test/uninstall, which
# removes the files this installation put into the prefix and then the
# folders it made there, once they are empty; a folder that was there before
# (a shared share/man/man1, say) stays. A staged install (DESTDIR, as cpack
# makes the Debian package) gets none: the package manager removes a package.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
    return()
endif()
get_filename_component(tx8_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(tx8_script "${tx8_prefix}/share/tx8test/uninstall")
# The script lists its files one a line, in here-documents: a line break in
# a name would end a list early and hand the rest of the name to the shell
# as commands. Such a prefix is refused before anything is installed.
if(tx8_prefix MATCHES "[\n\r]")
    string(REPLACE "\n" "\\n" shown "${tx8_prefix}")
    string(REPLACE "\r" "\\r" shown "${shown}")
    message(FATAL_ERROR "The install prefix holds a line break (${shown}): choose a prefix without one.")
endif()

if(TX8_INSTALL_STEP STREQUAL "begin")
    # Where the rules of this build install to, read from the install scripts
    # CMake generated for them, and the script's own folder.
    file(GLOB_RECURSE tx8_rule_files "${TX8_BINARY_DIR}/cmake_install.cmake")
    set(tx8_destinations "${tx8_prefix}/share/tx8test")
    foreach(rules IN LISTS tx8_rule_files)
        file(STRINGS "${rules}" lines REGEX "file\\(INSTALL DESTINATION \"")
        foreach(line IN LISTS lines)
            if(line MATCHES "DESTINATION \"\\\${CMAKE_INSTALL_PREFIX}([^\"]*)\"")
                list(APPEND tx8_destinations "${tx8_prefix}${CMAKE_MATCH_1}")
            endif()
        endforeach()
    endforeach()
    # The folders this install is about to make: those that are not there yet.
    set(TX8_MADE_DIRS)
    foreach(dir IN LISTS tx8_destinations)
        while(NOT IS_DIRECTORY "${dir}" AND NOT dir STREQUAL tx8_prefix)
            list(APPEND TX8_MADE_DIRS "${dir}")
            get_filename_component(dir "${dir}" DIRECTORY)
        endwhile()
        if(dir STREQUAL tx8_prefix AND NOT IS_DIRECTORY "${dir}")
            list(APPEND TX8_MADE_DIRS "${dir}")
        endif()
    endforeach()
    # Installed over an earlier installation: the folders that one made are
    # still ours.
    if(EXISTS "${tx8_script}")
        file(READ "${tx8_script}" earlier)
        if(earlier MATCHES "<<'MADE'\n(.*)\nMADE\n")
            string(REPLACE "\n" ";" earlier_dirs "${CMAKE_MATCH_1}")
            list(APPEND TX8_MADE_DIRS ${earlier_dirs})
        endif()
    endif()
    list(REMOVE_DUPLICATES TX8_MADE_DIRS)
    return()
endif()

# end: every file installed is known now.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${tx8_script}")
set(tx8_files ${CMAKE_INSTALL_MANIFEST_FILES})
list(REMOVE_DUPLICATES tx8_files)
foreach(file IN LISTS tx8_files)
    if(file MATCHES "[\n\r]")
        message(FATAL_ERROR "An installed file's name holds a line break; no uninstall script is written.")
    endif()
endforeach()
# A folder below one we made (inside an installed directory tree) is ours too.
foreach(file IN LISTS tx8_files)
    get_filename_component(dir "${file}" DIRECTORY)
    set(below)
    while(NOT dir STREQUAL tx8_prefix)
        string(FIND "${dir}" "${tx8_prefix}/" at)
        if(NOT at EQUAL 0)
            break()
        endif()
        list(FIND TX8_MADE_DIRS "${dir}" made)
        if(NOT made EQUAL -1)
            list(APPEND TX8_MADE_DIRS ${below})
            break()
        endif()
        list(APPEND below "${dir}")
        get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
endforeach()
list(REMOVE_DUPLICATES TX8_MADE_DIRS)
# Deepest first, so that a folder is empty by the time its turn comes.
list(SORT TX8_MADE_DIRS ORDER DESCENDING)
list(JOIN tx8_files "\n" tx8_file_lines)
list(JOIN TX8_MADE_DIRS "\n" tx8_dir_lines)
file(WRITE "${tx8_script}" "#!/bin/sh
# Removes tx8Test from ${tx8_prefix}: the files its installation put there,
# then the folders it made there, where they are empty. Nothing else.
while IFS= read -r file; do
    rm -f -- \"\$file\"
done <<'FILES'
${tx8_file_lines}
FILES
while IFS= read -r dir; do
    [ -z \"\$dir\" ] || rmdir -- \"\$dir\" 2>/dev/null || true
done <<'MADE'
${tx8_dir_lines}
MADE
")
file(CHMOD "${tx8_script}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
message(STATUS "Installing: ${tx8_script}")
