mapdata = {
	Width = 33,
	Height = 33,
	BaseLayer = "Grass",
}
