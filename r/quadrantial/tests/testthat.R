library(testthat)
library(quadrantial)

test_check("quadrantial")
