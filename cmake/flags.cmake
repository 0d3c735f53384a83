# Warning level, sanitizers and hardening shared by every target.
set(RVI_WARN -Wall -Wextra -Wno-unused-parameter)
if(RVI_WERROR)
  list(APPEND RVI_WARN -Werror)
endif()

set(RVI_SAN_FLAGS "")
if(RVI_SANITIZE AND RVI_TSAN)
  message(FATAL_ERROR "RVI_SANITIZE and RVI_TSAN are exclusive")
endif()
if(RVI_SANITIZE)
  set(RVI_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
elseif(RVI_TSAN)
  set(RVI_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(RVI_FUZZ)
  list(APPEND RVI_SAN_FLAGS -fsanitize=fuzzer-no-link,address,undefined
                            -fno-omit-frame-pointer)
endif()
add_compile_options(${RVI_SAN_FLAGS})
add_link_options(${RVI_SAN_FLAGS})

function(rvi_apply_flags tgt)
  target_compile_options(${tgt} PRIVATE ${RVI_WARN})
endfunction()
