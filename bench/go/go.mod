module ravczip/bench

go 1.19
