// The JSON layer lands here.
