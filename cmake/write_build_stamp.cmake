# Writes OUTPUT: "timestamp = N" CR LF, N the current time in milliseconds
# since 1970 (string(TIMESTAMP) takes SOURCE_DATE_EPOCH when it is set).
string(TIMESTAMP seconds "%s" UTC)
string(TIMESTAMP microseconds "%f" UTC)
math(EXPR milliseconds "${seconds} * 1000 + ${microseconds} / 1000")
file(WRITE ${OUTPUT} "timestamp = ${milliseconds}\r\n")
