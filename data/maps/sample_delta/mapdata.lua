mapdata = {
	Width = 129,
	Height = 129,
	BaseLayer = "Grass",
}
