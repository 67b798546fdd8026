velk_test_labels(parallel)
