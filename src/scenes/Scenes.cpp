#include "scenes/Scenes.h"

#include "scenes/EditorScenes.h"
#include "scenes/GameScene.h"
#include "scenes/StartScene.h"

void RegisterScenes() {
  RegisterStartScene();  // build index 0: the game starts here
  RegisterGameScene();
  RegisterGridEditorScene();
  RegisterLevelEditorScene();
}
