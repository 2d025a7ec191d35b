# Writes OUTPUT: "timestamp = N" CR LF, N the current time in milliseconds
# since 1970 (string(TIMESTAMP) takes SOURCE_DATE_EPOCH when it is set),
# written with leading zeros to 20 digits: the launcher's stamp slot has a
# fixed width, so that twpack can give a copy another stamp in place.
string(TIMESTAMP seconds "%s" UTC)
string(TIMESTAMP microseconds "%f" UTC)
math(EXPR milliseconds "${seconds} * 1000 + ${microseconds} / 1000")
string(LENGTH "${milliseconds}" digits)
math(EXPR zeros "20 - ${digits}")
string(REPEAT "0" ${zeros} padding)
file(WRITE ${OUTPUT} "timestamp = ${padding}${milliseconds}\r\n")
