# Writes OUTPUT: "timestamp = N" CR LF, written with leading zeros to 20
# digits: the launcher's stamp slot has a fixed width, so that twpack can
# give a copy another stamp in place. N is derived from the content of
# PACKAGE, the package the launcher carries (the first 60 bits of its MD5
# digest, never 0), so that the same package gives the same stamp and the
# same launcher on every build, and another package another stamp. When
# SOURCE_DATE_EPOCH is set, N is that time in milliseconds since 1970
# instead, as a release process that dates its builds asks.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP seconds "%s" UTC)
  string(TIMESTAMP microseconds "%f" UTC)
  math(EXPR stamp "${seconds} * 1000 + ${microseconds} / 1000")
else()
  file(MD5 "${PACKAGE}" digest)
  string(SUBSTRING "${digest}" 0 15 digits)
  math(EXPR stamp "0x${digits}")
  if(stamp EQUAL 0)
    set(stamp 1)
  endif()
endif()
string(LENGTH "${stamp}" digits)
math(EXPR zeros "20 - ${digits}")
string(REPEAT "0" ${zeros} padding)
file(WRITE ${OUTPUT} "timestamp = ${padding}${stamp}\r\n")
