// A flat colour over whatever the vertices cover: the fixture blob Fill.fxb is this effect compiled by tools/mkd3dblob.cpp.
float4 Color;
float4 VertexShaderMain(float4 p : POSITION) : POSITION { return p; }
float4 PixelShaderMain() : COLOR { return Color; }
