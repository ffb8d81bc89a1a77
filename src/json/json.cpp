// JSON layer.
