/*
 * Keeps OpenGL textures by name: an upload creates or refills one, and a release deletes it. Both
 * raise the generation count, which shows that the set or its contents changed. An OpenGL context
 * must be current for uploads, releases and the cache's destruction.
 */
#include "ui/textures.h"

#include <GL/gl.h>

namespace vantoril::ui {

TextureCache::~TextureCache() {
    for (auto& [name, texture] : textures_) {
        GLuint id = static_cast<GLuint>(texture.id);
        glDeleteTextures(1, &id);
    }
}

const Texture* TextureCache::find(const std::string& name) const {
    auto it = textures_.find(name);
    return it == textures_.end() ? nullptr : &it->second;
}

unsigned upload_rgba_texture(unsigned id, int width, int height, const void* pixels, TextureFilter filter) {
    GLuint texture = id;
    // An id of 0 asks for a new texture; another id is refilled in place and stays valid.
    if (!texture) glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLint sampling = filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
    // OpenGL's default minifying filter expects mipmaps, and none are uploaded here.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, sampling);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, sampling);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return texture;
}

const Texture& TextureCache::upload(const std::string& name, const RgbaImage& image, TextureFilter filter) {
    Texture& texture = textures_[name];
    // Passing the stored id on makes a second upload under one name reuse its texture, even at
    // another size.
    const unsigned id = upload_rgba_texture(static_cast<unsigned>(texture.id), image.width, image.height,
                                            image.pixels.data(), filter);
    texture = {id, image.width, image.height};
    ++generation_;
    return texture;
}

void TextureCache::release(const std::string& name) {
    auto it = textures_.find(name);
    if (it == textures_.end()) return;
    GLuint id = static_cast<GLuint>(it->second.id);
    // Erasing the entry does not free the texture, so it is deleted while its id is still at hand.
    glDeleteTextures(1, &id);
    textures_.erase(it);
    ++generation_;
}

}  // namespace vantoril::ui
