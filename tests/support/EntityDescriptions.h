// Entity descriptions shared by the entity tests and the entity cache fuzz target.
#pragma once

namespace TEST {

// Common_Base: states idle, walk and run over the mesh description base_mesh (spots Door twice,
// chimney on a bone), surfaces of several kinds. child inherits Common_Base and overrides walk;
// apple inherits zebra, which sorts after it, so apple waits for a second pass.
inline const char* const kBaseEntity = R"(<entity path="base">
  <mesh_description id="base_mesh">
    <mesh file="base.mesh"/>
    <material id="m0" file="base.mtl"/>
    <lod idx="2" distance="500"><mesh file="base_lod2.mesh"/><material id="l2" file="lod2.mtl"/></lod>
    <lod idx="1" distance="200"><mesh file="base_lod1.mesh"/></lod>
    <attach name="door" spot_pos="100,0,0" spot_note="Front"/>
    <attach name="Door" spot_pos="-100,0,0"/>
    <attach name="chimney" bone="Bone_Top" spot_pos="0,0,500"/>
    <bsphere value="0,0,0,300"/>
    <box min="-200,-200,0" max="200,200,400"/>
  </mesh_description>
  <anim_mask id="Upper"><bone id="spine" weight="50"/></anim_mask>
  <state id="Idle">
    <mesh_ref ref="base_mesh"/>
    <anim file="idle.anim" duration="1000" looping="1"/>
    <moment id="a" time="100"/>
    <moment id="hit" time="900"/>
    <surf type="collision" points="0,0;100,0;0,100"/>
    <surf type="collision" points="0,0,5;-100,0,5;0,-100,5"/>
    <surf type="blockpass" points="0,0;100,0;0,100"/>
    <surf type="build" points="0,0;100,0;100,100;0,100"/>
  </state>
  <state id="walk">
    <mesh_ref ref="base_mesh"/>
    <anim file="walk.anim" duration="1000" looping="1"/>
    <step length="100" vector="400,0,0"/>
    <attach name="ORIGIN" spot_pos="5,5,0"/>
    <attach name="hand" spot_scale="1.5"/>
    <attach name="foot" spot_scale="-0.5"/>
    <attach name="knee" spot_scale="80"/>
  </state>
  <state id="run"><anim duration="500" compensate="VDA"/><attach name="hand"/></state>
</entity>
)";

inline const char* const kChildEntity = R"(<entity>
  <inherit entity="Common_Base" mesh_ref="base_mesh"/>
  <state id="walk"><anim file="cwalk.anim" duration="2000"/></state>
  <state id="_override"><mesh_ref ref="base_mesh"/></state>
</entity>
)";

inline const char* const kAppleEntity = R"(<entity>
  <inherit entity="zebra" mesh_ref="z"/>
  <state id="idle"/>
</entity>
)";

inline const char* const kZebraEntity = R"(<entity><state id="idle"><attach name="tail"/></state><state id="graze"/></entity>
)";

inline const char* const kErrorEntity = R"(<entity><state id="idle"><mesh file="error.mesh"/></state></entity>
)";

}  // namespace TEST
